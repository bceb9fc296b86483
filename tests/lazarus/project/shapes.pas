unit shapes;

{$mode objfpc}{$H+}

interface

type
  TSquare = class
  private
    FSide: integer;
  public
    constructor Create(aSide: integer);
    function Area: integer;
    property Side: integer read FSide;
  end;

implementation

constructor tsquare.create(ASIDE: INTEGER);
begin
  fside := aside;
end;

function TSQUARE.AREA: INTEGER;
begin
  RESULT := FSIDE * fSide;
end;

end.
