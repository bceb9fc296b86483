{ Running recaser for the IDE: the command lines, the process, and the checks
  that keep a faulty result out of the editor. Nothing here needs the IDE, so
  the unit tests run it as it is. }
unit RecaserRun;

{$mode objfpc}{$H+}

interface

uses
  Classes, SysUtils;

type
  { What one recaser run gave back. Ok only when the program ran, ended with
    exit code 0 (or 1 where a check says that something would change) and
    was not stopped by a signal. Message names the command and the error. }
  TRecaserResult = record
    Ok: Boolean;
    ExitCode: Integer;
    Output: string;
    Errors: string;
    Message: string;
  end;

const
  RecaserProgramName = {$ifdef windows}'recaser.exe'{$else}'recaser'{$endif};
  { The extensions recaser itself walks with --recursive. }
  RecaserExtensions: array[0..6] of string =
    ('.pas', '.pp', '.p', '.inc', '.dpr', '.lpr', '.dpk');
  CopyMark = '.recaser-ide-';

{ The configured path when it is set, else the recaser found on PATH; empty
  when there is none. }
function FindRecaser(const Configured: string): string;
{ The same with SearchPath for PATH. }
function FindRecaserOn(const Configured, SearchPath: string): string;
function IsPascalSource(const FileName: string): Boolean;

{ recaser - --stdin-filepath FILE: the editor's text on standard input, the
  settings looked up from FILE. }
function FilterArguments(const FileName: string): TStringArray;
{ One run over many files, so that they share learned and declared
  spellings. }
function InPlaceArguments(const Files: array of string): TStringArray;
function CheckArguments(const Files: array of string): TStringArray;
{ The command as a shell would read it, for messages. }
function CommandText(const Exe: string; const Args: array of string): string;

{ Runs Exe with Args, Input on its standard input. Exit code 1 counts as
  success when OneMeansChanges (--check). }
function RunRecaser(const Exe: string; const Args: array of string;
  const Input: string; OneMeansChanges: Boolean): TRecaserResult;

{ A recase changes the case of ASCII letters and nothing else: a result of
  another length, or with any other byte changed, is refused. }
function CheckRecased(const Before, After: string; out Reason: string): Boolean;

{ Runs the filter on Text and checks the result; on failure NewText is Text
  and Message says why, naming the command. }
function RecaseText(const Exe, FileName, Text: string; out NewText: string;
  out Message: string): Boolean;

{ Where a copy of FileName's editor text is written for a run over several
  files: beside it, so that recaser finds the same settings file and the
  same include files for the copy as for the file; not hidden, as recaser
  takes no hidden file. }
function TempCopyName(const FileName, Tag: string): string;
function ReadFileText(const FileName: string; out Text: string): Boolean;
function WriteFileText(const FileName, Text: string): Boolean;

{ The lines of a --check run's output (one file per line). }
function OutputLines(const Output: string): TStringArray;

{ recaser --diff -- FILES, and the first changed place of each file in its
  output, named as the diff names it (the path without its leading "/"):
  where a click in the Messages window should go. }
type
  TFirstChange = record
    Name: string;
    Line, Column: Integer;
  end;
  TFirstChanges = array of TFirstChange;

function DiffArguments(const Files: array of string): TStringArray;
function FirstChanges(const Diff: string): TFirstChanges;
function DiffName(const FileName: string): string;

{ recaser --show-settings -- FILES: which FILES their settings file excludes.
  A copy of an editor's text does not stand where its file stands, so these
  are left out of a run by name. }
function SettingsArguments(const Files: array of string): TStringArray;
function ExcludedFiles(const Output: string): TStringArray;

implementation

uses
  Process, Pipes{$ifdef unix}, BaseUnix{$endif};

function FindRecaser(const Configured: string): string;
begin
  Result := FindRecaserOn(Configured, GetEnvironmentVariable('PATH'));
end;

function FindRecaserOn(const Configured, SearchPath: string): string;
begin
  if Trim(Configured) <> '' then
    Exit(Trim(Configured));
  Result := ExeSearch(RecaserProgramName, SearchPath);
end;

function IsPascalSource(const FileName: string): Boolean;
var
  Ext: string;
  I: Integer;
begin
  Ext := LowerCase(ExtractFileExt(FileName));
  for I := Low(RecaserExtensions) to High(RecaserExtensions) do
    if Ext = RecaserExtensions[I] then
      Exit(True);
  Result := False;
end;

function FilterArguments(const FileName: string): TStringArray;
begin
  Result := nil;
  SetLength(Result, 3);
  Result[0] := '-';
  Result[1] := '--stdin-filepath';
  Result[2] := FileName;
end;

function FileArguments(const Mode: string;
  const Files: array of string): TStringArray;
var
  I: Integer;
begin
  Result := nil;
  SetLength(Result, Length(Files) + 2);
  Result[0] := Mode;
  Result[1] := '--';
  for I := 0 to High(Files) do
    Result[I + 2] := Files[I];
end;

function InPlaceArguments(const Files: array of string): TStringArray;
begin
  Result := FileArguments('--in-place', Files);
end;

function CheckArguments(const Files: array of string): TStringArray;
begin
  Result := FileArguments('--check', Files);
end;

function Quoted(const Arg: string): string;
const
  Plain = ['A'..'Z', 'a'..'z', '0'..'9', '-', '_', '.', '/', ':', '=', ',', '+'];
var
  I: Integer;
begin
  if Arg = '' then
    Exit('''''');
  for I := 1 to Length(Arg) do
    if not (Arg[I] in Plain) then
      Exit('''' + StringReplace(Arg, '''', '''\''''', [rfReplaceAll]) + '''');
  Result := Arg;
end;

function CommandText(const Exe: string; const Args: array of string): string;
var
  I: Integer;
begin
  Result := Quoted(Exe);
  for I := 0 to High(Args) do
    Result := Result + ' ' + Quoted(Args[I]);
end;

type
  { Writes the input on a thread of its own, so that a program which answers
    before it has read everything cannot block both sides. }
  TInputWriter = class(TThread)
  private
    FProcess: TProcess;
    FData: string;
  protected
    procedure Execute; override;
  public
    constructor Create(AProcess: TProcess; const AData: string);
  end;

constructor TInputWriter.Create(AProcess: TProcess; const AData: string);
begin
  FProcess := AProcess;
  FData := AData;
  FreeOnTerminate := False;
  inherited Create(False);
end;

procedure TInputWriter.Execute;
var
  Done, Count: Integer;
  {$ifdef unix}
  Blocked, Old: TSigSet;
  {$endif}
begin
  {$ifdef unix}
  { A program that exits unread must give this thread a write error, not
    end the IDE with SIGPIPE; the pending signal dies with the thread. }
  Blocked := Default(TSigSet);
  Old := Default(TSigSet);
  FpSigEmptySet(Blocked);
  FpSigAddSet(Blocked, SIGPIPE);
  FpSigProcMask(SIG_BLOCK, Blocked, Old);
  {$endif}
  Done := 0;
  try
    while Done < Length(FData) do
    begin
      Count := FProcess.Input.Write(FData[Done + 1], Length(FData) - Done);
      if Count <= 0 then
        Break;
      Inc(Done, Count);
    end;
  except
    { The program stopped reading; its exit status tells why. }
  end;
  FProcess.CloseInput;
end;

procedure Drain(Stream: TInputPipeStream; var Text: string; var Got: Boolean);
var
  Count, Old: Integer;
begin
  Count := Stream.NumBytesAvailable;
  if Count <= 0 then
    Exit;
  Old := Length(Text);
  SetLength(Text, Old + Count);
  Count := Stream.Read(Text[Old + 1], Count);
  if Count < 0 then
    Count := 0;
  SetLength(Text, Old + Count);
  Got := Got or (Count > 0);
end;

procedure Collect(AProcess: TProcess; var Output, Errors: string);
var
  Got: Boolean;
begin
  repeat
    Got := False;
    Drain(AProcess.Output, Output, Got);
    Drain(AProcess.Stderr, Errors, Got);
    if not Got then
    begin
      if not AProcess.Running then
        Break;
      Sleep(1);
    end;
  until False;
  repeat
    Got := False;
    Drain(AProcess.Output, Output, Got);
    Drain(AProcess.Stderr, Errors, Got);
  until not Got;
end;

function FirstLine(const Text: string): string;
var
  I: Integer;
begin
  Result := Trim(Text);
  I := Pos(#10, Result);
  if I > 0 then
    Result := TrimRight(Copy(Result, 1, I - 1));
end;

{ Exit status to result: a signal or an unexpected code is a failure. }
procedure Judge(AProcess: TProcess; OneMeansChanges: Boolean;
  const Command: string; var R: TRecaserResult);
var
  Status: Integer;
begin
  Status := AProcess.ExitStatus;
  R.ExitCode := AProcess.ExitCode;
  {$ifdef unix}
  if (Status and $7F) <> 0 then
  begin
    R.Message := Format('%s: stopped by signal %d', [Command, Status and $7F]);
    Exit;
  end;
  {$endif}
  R.Ok := (R.ExitCode = 0) or (OneMeansChanges and (R.ExitCode = 1));
  if not R.Ok then
  begin
    R.Message := Format('%s: exit code %d', [Command, R.ExitCode]);
    if FirstLine(R.Errors) <> '' then
      R.Message := R.Message + ': ' + FirstLine(R.Errors);
  end;
end;

function RunRecaser(const Exe: string; const Args: array of string;
  const Input: string; OneMeansChanges: Boolean): TRecaserResult;
var
  AProcess: TProcess;
  Writer: TInputWriter;
  I: Integer;
begin
  Result := Default(TRecaserResult);
  if Exe = '' then
  begin
    Result.Message := Format('%s: not found on PATH; set its path in ' +
      'Tools > Options > Environment > Recaser', [RecaserProgramName]);
    Exit;
  end;
  AProcess := TProcess.Create(nil);
  Writer := nil;
  try
    AProcess.Executable := Exe;
    for I := 0 to High(Args) do
      AProcess.Parameters.Add(Args[I]);
    AProcess.Options := [poUsePipes, poNoConsole];
    try
      AProcess.Execute;
    except
      on E: Exception do
      begin
        Result.Message := Format('%s: cannot run: %s',
          [CommandText(Exe, Args), E.Message]);
        Exit;
      end;
    end;
    Writer := TInputWriter.Create(AProcess, Input);
    Collect(AProcess, Result.Output, Result.Errors);
    Writer.WaitFor;
    AProcess.WaitOnExit;
    Judge(AProcess, OneMeansChanges, CommandText(Exe, Args), Result);
  finally
    Writer.Free;
    AProcess.Free;
  end;
end;

function SameIgnoringCase(A, B: Char): Boolean;
begin
  if A in ['A'..'Z'] then
    A := Chr(Ord(A) + 32);
  if B in ['A'..'Z'] then
    B := Chr(Ord(B) + 32);
  Result := (A = B) and (A in ['a'..'z']);
end;

function CheckRecased(const Before, After: string; out Reason: string): Boolean;
var
  I: Integer;
begin
  Reason := '';
  if (After = '') and (Before <> '') then
    Reason := 'wrote nothing'
  else if Length(After) <> Length(Before) then
    Reason := Format('result of %d bytes for %d bytes of text',
      [Length(After), Length(Before)])
  else
    for I := 1 to Length(Before) do
      if (Before[I] <> After[I]) and not SameIgnoringCase(Before[I], After[I]) then
      begin
        Reason := Format('result changes byte %d beyond its letter case', [I]);
        Break;
      end;
  Result := Reason = '';
end;

function RecaseText(const Exe, FileName, Text: string; out NewText: string;
  out Message: string): Boolean;
var
  R: TRecaserResult;
  Reason: string;
begin
  NewText := Text;
  Message := '';
  R := RunRecaser(Exe, FilterArguments(FileName), Text, False);
  if not R.Ok then
  begin
    Message := R.Message;
    Exit(False);
  end;
  if not CheckRecased(Text, R.Output, Reason) then
  begin
    Message := Format('%s: %s; the text is left as it was',
      [CommandText(Exe, FilterArguments(FileName)), Reason]);
    Exit(False);
  end;
  NewText := R.Output;
  Result := True;
end;

function TempCopyName(const FileName, Tag: string): string;
begin
  Result := ChangeFileExt(FileName, '') + CopyMark + Tag + ExtractFileExt(FileName);
end;

function ReadFileText(const FileName: string; out Text: string): Boolean;
var
  Stream: TFileStream;
begin
  Text := '';
  try
    Stream := TFileStream.Create(FileName, fmOpenRead or fmShareDenyNone);
    try
      SetLength(Text, Stream.Size);
      if Text <> '' then
        Stream.ReadBuffer(Text[1], Length(Text));
    finally
      Stream.Free;
    end;
    Result := True;
  except
    Result := False;
  end;
end;

function WriteFileText(const FileName, Text: string): Boolean;
var
  Stream: TFileStream;
begin
  try
    Stream := TFileStream.Create(FileName, fmCreate);
    try
      if Text <> '' then
        Stream.WriteBuffer(Text[1], Length(Text));
    finally
      Stream.Free;
    end;
    Result := True;
  except
    Result := False;
  end;
end;

function DiffArguments(const Files: array of string): TStringArray;
begin
  Result := FileArguments('--diff', Files);
end;

function DiffName(const FileName: string): string;
begin
  Result := FileName;
  while (Result <> '') and (Result[1] in AllowDirectorySeparators) do
    Delete(Result, 1, 1);
end;

function FirstDifference(const A, B: string): Integer;
begin
  Result := 1;
  while (Result <= Length(A)) and (Result <= Length(B)) and (A[Result] = B[Result]) do
    Inc(Result);
end;

function HunkStart(const Line: string): Integer;
var
  I: Integer;
begin
  Result := 0;
  I := 5;
  while (I <= Length(Line)) and (Line[I] in ['0'..'9']) do
  begin
    Result := Result * 10 + Ord(Line[I]) - Ord('0');
    Inc(I);
  end;
end;

function FirstChanges(const Diff: string): TFirstChanges;
var
  Lines: TStringList;
  Line, Removed: string;
  I, At: Integer;
  Open: Boolean;
begin
  Result := nil;
  Open := False;
  At := 0;
  Removed := '';
  Lines := TStringList.Create;
  try
    Lines.Text := Diff;
    for I := 0 to Lines.Count - 1 do
    begin
      Line := Lines[I];
      if Copy(Line, 1, 6) = '+++ b/' then
      begin
        SetLength(Result, Length(Result) + 1);
        Result[High(Result)].Name := TrimRight(Copy(Line, 7, MaxInt));
        Result[High(Result)].Line := 0;
        Open := False;
        Removed := '';
      end
      else if (Result = nil) or (Result[High(Result)].Column > 0) then
        Continue
      else if Copy(Line, 1, 4) = '@@ -' then
      begin
        At := HunkStart(Line);
        Open := True;
      end
      else if not Open or (Line = '') then
        Continue
      else if Line[1] = ' ' then
        Inc(At)
      else if (Line[1] = '-') and (Result[High(Result)].Line = 0) then
      begin
        Result[High(Result)].Line := At;
        Removed := Copy(Line, 2, MaxInt);
      end
      else if (Line[1] = '+') and (Result[High(Result)].Line > 0) then
        Result[High(Result)].Column := FirstDifference(Removed, Copy(Line, 2, MaxInt));
    end;
  finally
    Lines.Free;
  end;
end;

function SettingsArguments(const Files: array of string): TStringArray;
begin
  Result := FileArguments('--show-settings', Files);
end;

function ExcludedFiles(const Output: string): TStringArray;
const
  Lead = 'File: ';
  Mark = ' (excluded)';
var
  Lines: TStringArray;
  Line: string;
  I: Integer;
begin
  Result := nil;
  Lines := OutputLines(Output);
  for I := 0 to High(Lines) do
  begin
    Line := TrimRight(Lines[I]);
    if (Copy(Line, 1, Length(Lead)) = Lead) and (Length(Line) > Length(Lead + Mark)) and
      (Copy(Line, Length(Line) - Length(Mark) + 1, Length(Mark)) = Mark) then
    begin
      SetLength(Result, Length(Result) + 1);
      Result[High(Result)] := Copy(Line, Length(Lead) + 1,
        Length(Line) - Length(Lead) - Length(Mark));
    end;
  end;
end;

function OutputLines(const Output: string): TStringArray;
var
  Lines: TStringList;
  I: Integer;
begin
  Result := nil;
  Lines := TStringList.Create;
  try
    Lines.Text := Output;
    for I := 0 to Lines.Count - 1 do
      if Lines[I] <> '' then
      begin
        SetLength(Result, Length(Result) + 1);
        Result[High(Result)] := Lines[I];
      end;
  finally
    Lines.Free;
  end;
end;

end.
