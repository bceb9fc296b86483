PROGRAM Demo;

{$MODE OBJFPC}{$H+}

USES
  Shapes, Names;

VAR  
  s: tsquare;
BEGIN
  s := TSQUARE.create(3);
  WRITELN(describe(s), ' ', S.AREA);
  s.FREE;
END.
