PROGRAM Hello;
{ A small program written the way code often looks after years of
  hands: keywords in any case, standard names in any case. }

USES crt, DOS;

CONST
  greeting = 'Hello, World from Turbo Pascal';
  MaxCount = 3;

VAR
  i, total : INTEGER;
  name     : STRING[40];

FUNCTION square(x : integer) : LONGINT;
BEGIN
  SQUARE := longint(x) * X;
END;

Begin
  ClrScr;
  writeln(GREETING);
  Total := 0;
  FOR I := 1 TO maxcount DO
  begin
    total := TOTAL + Square(i);
    Write('Square of ', i, ' is ', square(I));
    WriteLN;
  END;
  name := 'begin and END are only text here';
  WRITELN(Name, ' (', Length(NAME), ' characters)');
  IF total > 10 THEN writeln('Total: ', TOTAL)
  ELSE WriteLn('Small total');
end.
