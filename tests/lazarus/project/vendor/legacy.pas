UNIT Legacy;

{ Kept as its vendor wrote it: recaser.toml excludes vendor/. }

INTERFACE

PROCEDURE OldStyle;

IMPLEMENTATION

PROCEDURE OLDSTYLE;
BEGIN
END;

END.
