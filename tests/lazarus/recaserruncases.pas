{ Tests of the package's IDE-free unit: the command lines it builds, the
  check that keeps a faulty result out of the editor, and what a missing,
  failing or misbehaving recaser gives. Stand-in programs are small shell
  scripts; the real recaser is tried when RECASER names it. }
unit RecaserRunCases;

{$mode objfpc}{$H+}

interface

uses
  Classes, SysUtils, fpcunit, testregistry, RecaserRun;

type
  TCommandLineTest = class(TTestCase)
  published
    procedure FilterNamesTheFile;
    procedure RunsOverFilesEndSwitches;
    procedure CommandTextQuotes;
    procedure ConfiguredPathWins;
    procedure SearchesPath;
    procedure PascalSources;
    procedure ExcludedFromSettings;
    procedure CopyStandsBesideItsFile;
    procedure FirstChangeOfEachFile;
  end;

  TResultCheckTest = class(TTestCase)
  published
    procedure Cases;
  end;

  TProcessTest = class(TTestCase)
  private
    FDir: string;
    function Script(const Name, Body: string): string;
  protected
    procedure SetUp; override;
    procedure TearDown; override;
  published
    procedure MissingProgram;
    procedure NothingOnPath;
    procedure ArgumentsReachTheProgram;
    { A failing, crashing or silent recaser, one that answers another
      length, or one that exits without reading leaves the text alone. }
    procedure FailuresChangeNothing;
    procedure LargeTextPassesThrough;
    procedure CheckExitOneIsSuccess;
    procedure RealRecaser;
  end;

implementation

uses
  BaseUnix;

procedure TCommandLineTest.FilterNamesTheFile;
var
  Args: TStringArray;
begin
  Args := FilterArguments('/p/a b.pas');
  AssertEquals(3, Length(Args));
  AssertEquals('-', Args[0]);
  AssertEquals('--stdin-filepath', Args[1]);
  AssertEquals('/p/a b.pas', Args[2]);
end;

procedure TCommandLineTest.RunsOverFilesEndSwitches;
var
  Args: TStringArray;
begin
  Args := InPlaceArguments(['-o.pas', 'b.pas']);
  AssertEquals('--in-place -- -o.pas b.pas', CommandText('', Args).Substring(3));
  Args := CheckArguments(['x.pp']);
  AssertEquals('--check -- x.pp', CommandText('', Args).Substring(3));
end;

procedure TCommandLineTest.CommandTextQuotes;
begin
  AssertEquals('/usr/bin/recaser - --stdin-filepath ''/p/a b.pas''',
    CommandText('/usr/bin/recaser', FilterArguments('/p/a b.pas')));
  AssertEquals('recaser ''it''\''''s.pas'' ''''',
    CommandText('recaser', ['it''s.pas', '']));
end;

procedure TCommandLineTest.ConfiguredPathWins;
begin
  AssertEquals('/opt/x/recaser', FindRecaser('  /opt/x/recaser '));
end;

procedure TCommandLineTest.SearchesPath;
var
  Dir: string;
begin
  Dir := IncludeTrailingPathDelimiter(GetTempDir(False)) + 'recaserpath' +
    IntToStr(GetProcessID);
  ForceDirectories(Dir);
  try
    WriteFileText(Dir + '/recaser', '#!/bin/sh'#10);
    FpChmod(Dir + '/recaser', &755);
    AssertEquals(Dir + '/recaser', FindRecaserOn('', '/nonexistent:' + Dir));
    AssertEquals('', FindRecaserOn('', '/nonexistent'));
    AssertEquals('/opt/recaser', FindRecaserOn('/opt/recaser', Dir));
  finally
    DeleteFile(Dir + '/recaser');
    RemoveDir(Dir);
  end;
end;

procedure TCommandLineTest.PascalSources;
begin
  AssertTrue(IsPascalSource('a/Unit1.PAS'));
  AssertTrue(IsPascalSource('p.lpr'));
  AssertTrue(IsPascalSource('x.inc'));
  AssertFalse(IsPascalSource('unit1.lfm'));
  AssertFalse(IsPascalSource('project1.lpi'));
end;

procedure TCommandLineTest.ExcludedFromSettings;
var
  Excluded: TStringArray;
begin
  AssertEquals('--show-settings -- /p/a.pas /p/vendor/b.pas',
    CommandText('', SettingsArguments(['/p/a.pas', '/p/vendor/b.pas'])).Substring(3));
  Excluded := ExcludedFiles(#13#10'Recaser version 2.3'#13#10 +
    'File: /p/a.pas'#13#10'Switches in force: -xr'#13#10 +
    'File: /p/vendor/b c.pas (excluded)'#13#10'Exclude: vendor/'#13#10);
  AssertEquals(1, Length(Excluded));
  AssertEquals('/p/vendor/b c.pas', Excluded[0]);
end;

procedure TCommandLineTest.CopyStandsBesideItsFile;
begin
  AssertEquals('/p/src/unit1.recaser-ide-7-2.pas', TempCopyName('/p/src/unit1.pas', '7-2'));
  AssertEquals('/p/Demo.recaser-ide-1-1.lpr', TempCopyName('/p/Demo.lpr', '1-1'));
end;

procedure TCommandLineTest.FirstChangeOfEachFile;
const
  Diff =
    '--- a/tmp/dd/a b.pas'#9#10'+++ b/tmp/dd/a b.pas'#9#10'@@ -1,3 +1,3 @@'#10 +
    '-PROGRAM p;'#10'-BEGIN'#10'+program p;'#10'+begin'#10' END.'#10 +
    '--- a/tmp/dd/c.pas'#10'+++ b/tmp/dd/c.pas'#10'@@ -4,5 +4,5 @@'#10 +
    ' program q;'#10' begin'#10'-  x := WRITELN;'#10'+  x := WriteLn;'#10 +
    ' end.'#10'@@ -20,1 +20,1 @@'#10'-END'#10'+end'#10;
var
  Places: TFirstChanges;
begin
  AssertEquals('tmp/dd/c.pas', DiffName('/tmp/dd/c.pas'));
  Places := FirstChanges(Diff);
  AssertEquals(2, Length(Places));
  AssertEquals('tmp/dd/a b.pas', Places[0].Name);
  AssertEquals(1, Places[0].Line);
  AssertEquals(1, Places[0].Column);
  AssertEquals('tmp/dd/c.pas', Places[1].Name);
  AssertEquals(6, Places[1].Line);
  AssertEquals(9, Places[1].Column);
  AssertEquals(0, Length(FirstChanges('')));
end;

procedure TResultCheckTest.Cases;
type
  TCase = record
    Before, After: string;
    Ok: Boolean;
    Reason: string;
  end;
const
  Table: array[0..7] of TCase = (
    (Before: 'BEGIN end;'; After: 'begin end;'; Ok: True; Reason: ''),
    (Before: ''; After: ''; Ok: True; Reason: ''),
    (Before: 'a'#13#10'b'; After: 'A'#13#10'B'; Ok: True; Reason: ''),
    (Before: 'begin'; After: ''; Ok: False; Reason: 'wrote nothing'),
    (Before: 'begin'; After: 'begin'#10; Ok: False;
     Reason: 'result of 6 bytes for 5 bytes of text'),
    (Before: 'a:=1;'; After: 'a:=2;'; Ok: False;
     Reason: 'result changes byte 4 beyond its letter case'),
    (Before: 'ab'; After: 'ac'; Ok: False;
     Reason: 'result changes byte 2 beyond its letter case'),
    { Bytes of UTF-8 text are never letters to a recase. }
    (Before: #$C3#$A4; After: #$C3#$84; Ok: False;
     Reason: 'result changes byte 2 beyond its letter case'));
var
  I: Integer;
  Reason: string;
begin
  for I := Low(Table) to High(Table) do
  begin
    AssertEquals('case ' + IntToStr(I), Table[I].Ok,
      CheckRecased(Table[I].Before, Table[I].After, Reason));
    AssertEquals('case ' + IntToStr(I), Table[I].Reason, Reason);
  end;
end;

procedure TProcessTest.SetUp;
begin
  FDir := IncludeTrailingPathDelimiter(GetTempDir(False)) + 'recaserrun' +
    IntToStr(GetProcessID);
  ForceDirectories(FDir);
end;

procedure TProcessTest.TearDown;
var
  Info: TSearchRec;
begin
  if FindFirst(FDir + '/*', faAnyFile, Info) = 0 then
  begin
    repeat
      DeleteFile(FDir + '/' + Info.Name);
    until FindNext(Info) <> 0;
    FindClose(Info);
  end;
  RemoveDir(FDir);
end;

function TProcessTest.Script(const Name, Body: string): string;
begin
  Result := FDir + '/' + Name;
  AssertTrue(WriteFileText(Result, '#!/bin/sh'#10 + Body + #10));
  FpChmod(Result, &755);
end;

procedure TProcessTest.MissingProgram;
var
  NewText, Message, Command: string;
begin
  AssertFalse(RecaseText(FDir + '/none', '/p/a.pas', 'BEGIN', NewText, Message));
  AssertEquals('BEGIN', NewText);
  Command := FDir + '/none - --stdin-filepath /p/a.pas: cannot run: ';
  AssertEquals(Command, Copy(Message, 1, Length(Command)));
  AssertTrue(Message, Length(Message) > Length(Command));
end;

procedure TProcessTest.NothingOnPath;
var
  NewText, Message: string;
begin
  AssertFalse(RecaseText('', '/p/a.pas', 'BEGIN', NewText, Message));
  AssertEquals('BEGIN', NewText);
  AssertEquals('recaser: not found on PATH; set its path in ' +
    'Tools > Options > Environment > Recaser', Message);
end;

procedure TProcessTest.ArgumentsReachTheProgram;
var
  Exe, NewText, Message, Args: string;
begin
  Exe := Script('recaser', 'printf "%s\n" "$@" > "$0.args"; tr a-z A-Z');
  AssertTrue(Message, RecaseText(Exe, '/p/a b.pas', 'begin end.', NewText, Message));
  AssertEquals('BEGIN END.', NewText);
  AssertTrue(ReadFileText(Exe + '.args', Args));
  AssertEquals('-'#10'--stdin-filepath'#10'/p/a b.pas'#10, Args);
end;

procedure TProcessTest.FailuresChangeNothing;
type
  TCase = record
    Body: string;
    Size: Integer;
    Message: string;
  end;
const
  Table: array[0..4] of TCase = (
    (Body: 'cat; echo "recaser: a.pas: Permission denied" >&2; exit 3'; Size: 5;
     Message: 'exit code 3: recaser: a.pas: Permission denied'),
    (Body: 'tr a-z A-Z; kill -SEGV $$'; Size: 5;
     Message: 'stopped by signal 11'),
    (Body: 'cat > /dev/null'; Size: 5;
     Message: 'wrote nothing; the text is left as it was'),
    (Body: 'cat; echo'; Size: 5;
     Message: 'result of 6 bytes for 5 bytes of text; the text is left as it was'),
    { Far more than a pipe holds: the writer meets a closed pipe. }
    (Body: 'echo "recaser: unknown option" >&2; exit 2'; Size: 4 shl 20;
     Message: 'exit code 2: recaser: unknown option'));
var
  I: Integer;
  Exe, Text, NewText, Message: string;
begin
  for I := Low(Table) to High(Table) do
  begin
    Exe := Script('recaser' + IntToStr(I), Table[I].Body);
    Text := StringOfChar('b', Table[I].Size);
    AssertFalse(Table[I].Body, RecaseText(Exe, 'a.pas', Text, NewText, Message));
    AssertTrue(Table[I].Body, NewText = Text);
    AssertEquals(Table[I].Body, Exe + ' - --stdin-filepath a.pas: ' +
      Table[I].Message, Message);
  end;
end;

procedure TProcessTest.LargeTextPassesThrough;
var
  Exe, Text, NewText, Message: string;
begin
  Exe := Script('recaser', 'tr a-z A-Z');
  Text := StringOfChar('a', 3 shl 20) + #10 + StringOfChar('b', 1 shl 20);
  AssertTrue(Message, RecaseText(Exe, 'a.pas', Text, NewText, Message));
  AssertEquals(UpperCase(Text), NewText);
end;

procedure TProcessTest.CheckExitOneIsSuccess;
var
  Exe: string;
  R: TRecaserResult;
begin
  Exe := Script('recaser', 'echo a.pas; exit 1');
  R := RunRecaser(Exe, CheckArguments(['a.pas']), '', True);
  AssertTrue(R.Message, R.Ok);
  AssertEquals('a.pas', OutputLines(R.Output)[0]);
  R := RunRecaser(Exe, InPlaceArguments(['a.pas']), '', False);
  AssertFalse(R.Ok);
  AssertEquals(Exe + ' --in-place -- a.pas: exit code 1', R.Message);
end;

procedure TProcessTest.RealRecaser;
var
  Exe, NewText, Message: string;
begin
  Exe := GetEnvironmentVariable('RECASER');
  if Exe = '' then
    Ignore('RECASER does not name a recaser executable');
  AssertTrue(Message, RecaseText(Exe, FDir + '/a.pas',
    'PROGRAM p; BEGIN WriteLN(''X'') END.'#10, NewText, Message));
  AssertEquals('program p; begin WriteLn(''X'') end.'#10, NewText);
end;

initialization
  RegisterTests([TCommandLineTest, TResultCheckTest, TProcessTest]);
end.
