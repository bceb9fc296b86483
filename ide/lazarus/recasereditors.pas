{ Putting recaser's results into source editors: only the letters that change
  are replaced, in one undo step, and the caret, the selection and the first
  visible line are put back as they were. }
unit RecaserEditors;

{$mode objfpc}{$H+}

interface

uses
  Classes, SysUtils, TypInfo, Controls, SrcEditorIntf;

{ The offset (from 1) in Text of a logical editor position (X counts bytes). }
function OffsetOfPosition(const Text: string; P: TPoint): Integer;

{ Replaces Before, which starts at Start in Editor, by After: both of one
  length, differing in letter case only (RecaserRun.CheckRecased). False
  when the editor's text is not then what it should be. }
function ApplyRecased(Editor: TSourceEditorInterface; Start: TPoint;
  const Before, After: string): Boolean;

implementation

function OffsetOfPosition(const Text: string; P: TPoint): Integer;
var
  Line: Integer;
begin
  Result := 1;
  Line := 1;
  while (Line < P.Y) and (Result <= Length(Text)) do
  begin
    if Text[Result] = #10 then
      Inc(Line)
    else if (Text[Result] = #13) and
      ((Result = Length(Text)) or (Text[Result + 1] <> #10)) then
      Inc(Line);
    Inc(Result);
  end;
  Inc(Result, P.X - 1);
  if Result > Length(Text) + 1 then
    Result := Length(Text) + 1;
end;

procedure Advance(const Text: string; I: Integer; var P: TPoint);
begin
  if (Text[I] = #10) or ((Text[I] = #13) and
    ((I = Length(Text)) or (Text[I + 1] <> #10))) then
  begin
    Inc(P.Y);
    P.X := 1;
  end
  else if Text[I] <> #13 then
    Inc(P.X);
end;

procedure ReplaceRuns(Editor: TSourceEditorInterface; Start: TPoint;
  const Before, After: string);
var
  P: TPoint;
  I, J: Integer;
begin
  P := Start;
  I := 1;
  while I <= Length(Before) do
    if Before[I] = After[I] then
    begin
      Advance(Before, I, P);
      Inc(I);
    end
    else
    begin
      { A run of changed letters never holds a line end. }
      J := I;
      while (J <= Length(Before)) and (Before[J] <> After[J]) do
        Inc(J);
      Editor.ReplaceText(P, Point(P.X + J - I, P.Y), Copy(After, I, J - I));
      Inc(P.X, J - I);
      I := J;
    end;
end;

const
  TrimOption = 'eoTrimTrailingSpaces';

{ With Trim trailing spaces on, the editor drops the trailing blanks of each
  line it changes; a recase must keep them. The option is set off for the
  edit through the editor control's published Options, so that nothing but
  RTTI is needed. Answers the options to put back, or '' for none. }
function SuspendTrimming(Editor: TSourceEditorInterface): string;
var
  Control: TWinControl;
  Options: TStringList;
begin
  Result := '';
  Control := Editor.EditorControl;
  if (Control = nil) or not IsPublishedProp(Control, 'Options') or
    (PropType(Control, 'Options') <> tkSet) then
    Exit;
  Options := TStringList.Create;
  try
    Options.CommaText := GetSetProp(Control, 'Options', False);
    if Options.IndexOf(TrimOption) < 0 then
      Exit;
    Result := Options.CommaText;
    Options.Delete(Options.IndexOf(TrimOption));
    SetSetProp(Control, 'Options', Options.CommaText);
  finally
    Options.Free;
  end;
end;

procedure ResumeTrimming(Editor: TSourceEditorInterface; const Saved: string);
begin
  if Saved <> '' then
    SetSetProp(Editor.EditorControl, 'Options', Saved);
end;

function ApplyRecased(Editor: TSourceEditorInterface; Start: TPoint;
  const Before, After: string): Boolean;
var
  Caret, SelBegin, SelEnd: TPoint;
  Top, First: Integer;
  HadSelection: Boolean;
  Text, Saved: string;
begin
  if Before = After then
    Exit(True);
  Text := Editor.SourceText;
  First := OffsetOfPosition(Text, Start);
  Caret := Editor.CursorTextXY;
  HadSelection := Editor.SelectionAvailable;
  SelBegin := Editor.BlockBegin;
  SelEnd := Editor.BlockEnd;
  Top := Editor.TopLine;
  Saved := SuspendTrimming(Editor);
  try
    Editor.BeginUpdate;
    Editor.BeginUndoBlock;
    try
      ReplaceRuns(Editor, Start, Before, After);
    finally
      Editor.EndUndoBlock;
      Editor.EndUpdate;
    end;
    Editor.CursorTextXY := Caret;
    if HadSelection then
    begin
      Editor.BlockBegin := SelBegin;
      Editor.BlockEnd := SelEnd;
    end
    else
      Editor.SelectText(Caret, Caret);
    Editor.TopLine := Top;
  finally
    ResumeTrimming(Editor, Saved);
  end;
  Result := Editor.SourceText = Copy(Text, 1, First - 1) + After +
    Copy(Text, First + Length(Before), MaxInt);
end;

end.
