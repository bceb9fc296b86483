Unit Names;

{$Mode ObjFPC}{$H+}

Interface

Uses
  SHAPES, SysUtils;

Function Describe(Const ASquare: TSQUARE): String;

Implementation

{$I names.inc}

Function DESCRIBE(Const asquare: tsquare): String;
Begin 
  { A square of side N }
  Result := Format('square of side %d ', [ASQUARE.side]) + side_unit;
End;

End.
