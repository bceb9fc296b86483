{ The Source > Recase menu: the commands that put the editors' texts and the
  project's files through recaser, and Recase on save. }
unit RecaserIDE;

{$mode objfpc}{$H+}

interface

uses
  Classes, SysUtils, System.UITypes, Controls, LCLType, LazFileUtils, LazIDEIntf, MenuIntf,
  IDECommands, SrcEditorIntf, IDEMsgIntf, IDEExternToolIntf, ProjectIntf,
  RecaserRun, RecaserEditors, RecaserOptions;

procedure Register;

implementation

const
  ViewCaption = 'Recaser';
  OnSaveKey = 'Recaser/RecaseOnSave';

type
  { One file of a run over several: the project's file, the name recaser is
    given (the file itself, or a copy of its editor's text), its editor. }
  TRunFile = record
    FileName: string;
    RunName: string;
    Editor: TSourceEditorInterface;
    Text: string;
    Written: Boolean;
  end;
  TRunFiles = array of TRunFile;

  TRecaserCommands = class
  private
    FOnSaveItem: TIDEMenuCommand;
    FRunCount: Integer;
    function Exe: string;
    function NewTag: string;
    procedure RecaseFiles(Files: TRunFiles);
    procedure CheckFiles(Files: TRunFiles);
    function ApplyCopies(const Files: TRunFiles): Integer;
    function LeaveOutExcluded(var Files: TRunFiles): Integer;
    function Prepare(var Files: TRunFiles; out Excluded: Integer): Boolean;
  public
    procedure CurrentFile(Sender: TObject);
    procedure OpenFiles(Sender: TObject);
    procedure ProjectFiles(Sender: TObject);
    procedure CheckProject(Sender: TObject);
    procedure ToggleOnSave(Sender: TObject);
    procedure MenuShown(Sender: TObject);
    function ProjectOpened(Sender: TObject; AProject: TLazProject): TModalResult;
    function SavingFile(Sender: TObject; aFile: TLazProjectFile;
      SaveStep: TSaveEditorFileStep; TargetFilename: string): TModalResult;
  end;

var
  Commands: TRecaserCommands;

procedure Say(Urgency: TMessageLineUrgency; const Msg: string;
  const FileName: string = ''; Line: Integer = 0; Column: Integer = 0);
begin
  IDEMessagesWindow.AddCustomMessage(Urgency, Msg, FileName, Line, Column,
    ViewCaption);
end;

procedure SayChangedMore(const FileName: string);
begin
  Say(mluWarning, 'the editor changed more than the case of the letters ' +
    'recased; Undo gives the text back', FileName, 1, 1);
end;

{ Each command starts a fresh view of its own; the compiler's stay. }
procedure StartMessages;
var
  I: Integer;
begin
  for I := IDEMessagesWindow.ViewCount - 1 downto 0 do
    if IDEMessagesWindow.Views[I].Caption = ViewCaption then
      IDEMessagesWindow.DeleteView(IDEMessagesWindow.Views[I]);
  LazarusIDE.DoShowMessagesView(False);
end;

function Join(const Items: array of string): string;
var
  I: Integer;
begin
  Result := '';
  for I := 0 to High(Items) do
    Result := Result + Items[I] + Copy(' ', 1, Ord(I < High(Items)));
end;

{ Recases Editor's text (its selection unless Whole) through the filter; on
  any failure the editor stays as it was and the message says why. }
function RecaseEditor(Editor: TSourceEditorInterface; const Exe: string;
  Whole: Boolean; out Changed: Boolean): Boolean;
var
  Text, Before, After, Message: string;
  First, Last: Integer;
  Start: TPoint;
begin
  Text := Editor.SourceText;
  Start := Point(1, 1);
  First := 1;
  Last := Length(Text) + 1;
  if Editor.SelectionAvailable and not Whole then
  begin
    Start := Editor.BlockBegin;
    First := OffsetOfPosition(Text, Editor.BlockBegin);
    Last := OffsetOfPosition(Text, Editor.BlockEnd);
  end;
  Before := Copy(Text, First, Last - First);
  Result := RecaseText(Exe, Editor.FileName, Before, After, Message);
  Changed := Result and (After <> Before);
  if not Result then
  begin
    Say(mluError, Message, Editor.FileName, Start.Y, Start.X);
    Exit;
  end;
  if not ApplyRecased(Editor, Start, Before, After) then
    SayChangedMore(Editor.FileName);
end;

function TRecaserCommands.Exe: string;
begin
  Result := FindRecaser(RecaserPath);
end;

function TRecaserCommands.NewTag: string;
begin
  Inc(FRunCount);
  Result := IntToStr(GetProcessID) + '-' + IntToStr(FRunCount);
end;

procedure TRecaserCommands.CurrentFile(Sender: TObject);
var
  Editor: TSourceEditorInterface;
  Changed: Boolean;
begin
  Editor := SourceEditorManagerIntf.ActiveEditor;
  if Editor = nil then
    Exit;
  StartMessages;
  if Editor.ReadOnly then
    Say(mluError, 'the editor is read-only: nothing recased', Editor.FileName, 1, 1)
  else if not IsPascalSource(Editor.FileName) then
    Say(mluError, 'not a Pascal source (' + Join(RecaserExtensions) +
      '): nothing recased', Editor.FileName, 1, 1)
  else if not RecaseEditor(Editor, Exe, False, Changed) then
    Exit
  else if Changed then
    Say(mluImportant, 'Recased ' + ExtractFileName(Editor.FileName))
  else
    Say(mluImportant, 'Nothing to recase in ' + ExtractFileName(Editor.FileName));
end;

function OpenRunFile(Editor: TSourceEditorInterface; const Tag: string): TRunFile;
begin
  Result := Default(TRunFile);
  Result.FileName := Editor.FileName;
  Result.Editor := Editor;
  Result.Text := Editor.SourceText;
  Result.RunName := TempCopyName(Editor.FileName, Tag);
end;

{ The Pascal sources of the project (or only those open in an editor), in
  the project's order; open ones are given to recaser as copies of their
  editor's text. }
function CollectFiles(OnlyOpen: Boolean; const Tag: string): TRunFiles;
var
  Project: TLazProject;
  Editor: TSourceEditorInterface;
  Name: string;
  I: Integer;
begin
  Result := nil;
  Project := LazarusIDE.ActiveProject;
  if Project = nil then
    Exit;
  for I := 0 to Project.FileCount - 1 do
  begin
    Name := Project.Files[I].GetFullFilename;
    if not Project.Files[I].IsPartOfProject or not IsPascalSource(Name) or
      not FilenameIsAbsolute(Name) then
      Continue;
    Editor := SourceEditorManagerIntf.SourceEditorIntfWithFilename(Name);
    if OnlyOpen and (Editor = nil) then
      Continue;
    SetLength(Result, Length(Result) + 1);
    if Editor <> nil then
      Result[High(Result)] := OpenRunFile(Editor, Tag)
    else
    begin
      Result[High(Result)] := Default(TRunFile);
      Result[High(Result)].FileName := Name;
      Result[High(Result)].RunName := Name;
    end;
  end;
end;

{ Writes the copies of the open files' texts; False (with a message) when one
  cannot be written. }
function WriteCopies(var Files: TRunFiles): Boolean;
var
  I: Integer;
  Why: string;
begin
  for I := 0 to High(Files) do
    if Files[I].Editor <> nil then
    begin
      { A file of that name is someone's: it is neither overwritten nor
        removed. }
      if FileExists(Files[I].RunName) then
        Why := ' exists'
      else if not WriteFileText(Files[I].RunName, Files[I].Text) then
        Why := ' cannot be written'
      else
      begin
        Files[I].Written := True;
        Continue;
      end;
      Say(mluError, Files[I].RunName + Why + ': nothing recased',
        Files[I].FileName, 1, 1);
      Exit(False);
    end;
  Result := True;
end;

procedure RemoveCopies(const Files: TRunFiles);
var
  I: Integer;
begin
  for I := 0 to High(Files) do
    if Files[I].Written then
      DeleteFile(Files[I].RunName);
end;

function RunNames(const Files: TRunFiles): TStringArray;
var
  I: Integer;
begin
  Result := nil;
  SetLength(Result, Length(Files));
  for I := 0 to High(Files) do
    Result[I] := Files[I].RunName;
end;

{ recaser's messages about a copy of an editor's text name the file. }
function FileNames(const Text: string; const Files: TRunFiles): string;
var
  I: Integer;
begin
  Result := Text;
  for I := 0 to High(Files) do
    if Files[I].RunName <> Files[I].FileName then
      Result := StringReplace(Result, Files[I].RunName, Files[I].FileName,
        [rfReplaceAll]);
end;

procedure SayErrors(const R: TRecaserResult; const Files: TRunFiles);
var
  Lines: TStringArray;
  I: Integer;
begin
  Say(mluError, R.Message);
  Lines := OutputLines(R.Errors);
  for I := 1 to High(Lines) do
    Say(mluError, FileNames(Lines[I], Files));
end;

{ Puts each copy's result into its editor; answers how many editors could
  not take theirs (each with a message). }
function TRecaserCommands.ApplyCopies(const Files: TRunFiles): Integer;
var
  I: Integer;
  After, Reason: string;
begin
  Result := 0;
  for I := 0 to High(Files) do
    if Files[I].Editor <> nil then
    begin
      Reason := '';
      if Files[I].Editor.ReadOnly then
        Reason := 'the editor is read-only'
      else if not ReadFileText(Files[I].RunName, After) then
        Reason := 'cannot read ' + Files[I].RunName
      else if not CheckRecased(Files[I].Text, After, Reason) then
        Reason := Files[I].RunName + ': ' + Reason
      else if not ApplyRecased(Files[I].Editor, Point(1, 1), Files[I].Text,
        After) then
        SayChangedMore(Files[I].FileName);
      if Reason = '' then
        Continue;
      Say(mluError, Reason + '; the editor is left as it was',
        Files[I].FileName, 1, 1);
      Inc(Result);
    end;
end;

function IsListed(const Name: string; const Names: TStringArray): Boolean;
var
  I: Integer;
begin
  for I := 0 to High(Names) do
    if Names[I] = Name then
      Exit(True);
  Result := False;
end;

{ Drops the files that their settings file excludes, answering how many: a
  copy of an editor's text does not stand where its file stands, so recaser
  could not tell. -1, with a message, when recaser cannot say. }
function TRecaserCommands.LeaveOutExcluded(var Files: TRunFiles): Integer;
var
  Names, Excluded: TStringArray;
  Kept: TRunFiles;
  R: TRecaserResult;
  I: Integer;
begin
  Names := nil;
  SetLength(Names, Length(Files));
  for I := 0 to High(Files) do
    Names[I] := Files[I].FileName;
  R := RunRecaser(Exe, SettingsArguments(Names), '', False);
  if not R.Ok then
  begin
    SayErrors(R, Files);
    Exit(-1);
  end;
  Excluded := ExcludedFiles(R.Output);
  Kept := nil;
  for I := 0 to High(Files) do
    if not IsListed(Files[I].FileName, Excluded) then
    begin
      SetLength(Kept, Length(Kept) + 1);
      Kept[High(Kept)] := Files[I];
    end;
  Result := Length(Files) - Length(Kept);
  Files := Kept;
end;

{ The project's files that recaser is to read, their excluded ones left out;
  False (with a message) when there are none or recaser cannot say. }
function TRecaserCommands.Prepare(var Files: TRunFiles;
  out Excluded: Integer): Boolean;
begin
  Excluded := 0;
  if Length(Files) > 0 then
    Excluded := LeaveOutExcluded(Files);
  Result := (Excluded >= 0) and (Length(Files) > 0);
  if (Excluded >= 0) and (Length(Files) = 0) then
    Say(mluImportant, 'No Pascal sources to recase');
end;

function ExcludedNote(Excluded: Integer): string;
begin
  Result := '';
  if Excluded > 0 then
    Result := Format(' (%d excluded by their settings)', [Excluded]);
end;

procedure TRecaserCommands.RecaseFiles(Files: TRunFiles);
var
  R: TRecaserResult;
  Left, Excluded: Integer;
begin
  StartMessages;
  if not Prepare(Files, Excluded) then
    Exit;
  try
    if not WriteCopies(Files) then
      Exit;
    R := RunRecaser(Exe, InPlaceArguments(RunNames(Files)), '', False);
    if not R.Ok then
    begin
      SayErrors(R, Files);
      Say(mluError, 'No editor was changed');
      Exit;
    end;
    Left := ApplyCopies(Files);
    if Left = 0 then
      Say(mluImportant, Format('Recased %d files', [Length(Files)]) +
        ExcludedNote(Excluded))
    else
      Say(mluImportant, Format('Recased %d files; %d editors left as they were',
        [Length(Files) - Left, Left]) + ExcludedNote(Excluded));
  finally
    RemoveCopies(Files);
  end;
end;

{ Where the first change of RunName is, from a --diff run; the file's start
  when the diff does not say. }
function PlaceOf(const RunName: string; const Places: TFirstChanges): TPoint;
var
  I: Integer;
begin
  for I := 0 to High(Places) do
    if (Places[I].Name = DiffName(RunName)) and (Places[I].Line > 0) and
      (Places[I].Column > 0) then
      Exit(Point(Places[I].Column, Places[I].Line));
  Result := Point(1, 1);
end;

procedure TRecaserCommands.CheckFiles(Files: TRunFiles);
var
  R: TRecaserResult;
  Changed: TStringArray;
  Places: TFirstChanges;
  Place: TPoint;
  I, Count, Excluded: Integer;
begin
  StartMessages;
  Places := nil;
  if not Prepare(Files, Excluded) then
    Exit;
  try
    if not WriteCopies(Files) then
      Exit;
    R := RunRecaser(Exe, CheckArguments(RunNames(Files)), '', True);
    if not R.Ok then
    begin
      SayErrors(R, Files);
      Exit;
    end;
    Changed := OutputLines(R.Output);
    if Changed <> nil then
      Places := FirstChanges(RunRecaser(Exe, DiffArguments(RunNames(Files)), '',
        True).Output);
    Count := 0;
    for I := 0 to High(Files) do
      if IsListed(Files[I].RunName, Changed) then
      begin
        Place := PlaceOf(Files[I].RunName, Places);
        Say(mluWarning, 'would be recased', Files[I].FileName, Place.Y, Place.X);
        Inc(Count);
      end;
    Say(mluImportant, Format('%d of %d files would be recased',
      [Count, Length(Files)]) + ExcludedNote(Excluded));
  finally
    RemoveCopies(Files);
  end;
end;

procedure TRecaserCommands.OpenFiles(Sender: TObject);
begin
  RecaseFiles(CollectFiles(True, NewTag));
end;

procedure TRecaserCommands.ProjectFiles(Sender: TObject);
begin
  RecaseFiles(CollectFiles(False, NewTag));
end;

procedure TRecaserCommands.CheckProject(Sender: TObject);
begin
  CheckFiles(CollectFiles(False, NewTag));
end;

function RecaseOnSave: Boolean;
begin
  Result := (LazarusIDE.ActiveProject <> nil) and
    (LazarusIDE.ActiveProject.CustomData[OnSaveKey] = 'True');
end;

procedure TRecaserCommands.ToggleOnSave(Sender: TObject);
var
  Project: TLazProject;
begin
  Project := LazarusIDE.ActiveProject;
  if Project = nil then
    Exit;
  if RecaseOnSave then
    Project.CustomData.Remove(OnSaveKey)
  else
    Project.CustomData[OnSaveKey] := 'True';
  Project.Modified := True;
  MenuShown(nil);
end;

procedure TRecaserCommands.MenuShown(Sender: TObject);
begin
  FOnSaveItem.Checked := RecaseOnSave;
  FOnSaveItem.Enabled := LazarusIDE.ActiveProject <> nil;
end;

function TRecaserCommands.ProjectOpened(Sender: TObject;
  AProject: TLazProject): TModalResult;
begin
  MenuShown(nil);
  Result := mrOk;
end;

{ Before a Pascal source is written: its editor's text is recased and handed
  to the code buffer that is about to be written. A failure is reported and
  the file is saved as it stands. }
function TRecaserCommands.SavingFile(Sender: TObject; aFile: TLazProjectFile;
  SaveStep: TSaveEditorFileStep; TargetFilename: string): TModalResult;
var
  Editor: TSourceEditorInterface;
  Changed: Boolean;
begin
  Result := mrOk;
  if (SaveStep <> sefsBeforeWrite) or not RecaseOnSave or
    not aFile.IsPartOfProject or not IsPascalSource(TargetFilename) then
    Exit;
  Editor := SourceEditorManagerIntf.SourceEditorIntfWithFilename(aFile.GetFullFilename);
  if (Editor = nil) or Editor.ReadOnly then
    Exit;
  if RecaseEditor(Editor, Exe, True, Changed) and Changed and
    Editor.NeedsUpdateCodeBuffer then
    Editor.UpdateCodeBuffer;
end;

{ A menu item with an IDE command of its own, so that a key can be bound to
  it in Tools > Options > Key Mappings. }
function AddCommand(Menu: TIDEMenuSection; Category: TIDECommandCategory;
  const Name, Caption, Description: string; Key: TIDEShortCut;
  Handler: TNotifyEvent): TIDEMenuCommand;
var
  Command: TIDECommand;
begin
  Command := RegisterIDECommand(Category, Name, Description, Key, Handler);
  Result := RegisterIDEMenuCommand(Menu, Name, Caption, Handler, nil, Command);
end;

procedure Register;
var
  Category: TIDECommandCategory;
  Menu: TIDEMenuSection;
  None: TIDEShortCut;
begin
  LoadRecaserOptions;
  RegisterRecaserOptions;
  None := IDEShortCut(VK_UNKNOWN, []);
  Category := IDECommandList.CreateCategory(nil, 'Recaser', 'Recaser',
    IDECmdScopeSrcEditOnly);
  Menu := RegisterIDESubMenu(itmSourceTools, 'RecaserMenu', 'Recase');
  Menu.AddHandlerOnShow(@Commands.MenuShown);
  AddCommand(Menu, Category, 'RecaserCurrentFile', 'Current file',
    'Recase the current file (or its selection)',
    IDEShortCut(VK_R, [ssCtrl, ssAlt, ssShift]), @Commands.CurrentFile);
  AddCommand(Menu, Category, 'RecaserOpenFiles', 'All open files',
    'Recase all open files', None, @Commands.OpenFiles);
  AddCommand(Menu, Category, 'RecaserProjectFiles', 'All files in project',
    'Recase all files in the project', None, @Commands.ProjectFiles);
  AddCommand(Menu, Category, 'RecaserCheckProject', 'Check project',
    'List the project files that recasing would change', None,
    @Commands.CheckProject);
  Commands.FOnSaveItem := AddCommand(Menu, Category, 'RecaserOnSave',
    'Recase on save', 'Recase on save (this project)', None,
    @Commands.ToggleOnSave);
  Commands.FOnSaveItem.ShowAlwaysCheckable := True;
  LazarusIDE.AddHandlerOnProjectOpened(@Commands.ProjectOpened);
  LazarusIDE.AddHandlerOnSaveEditorFile(@Commands.SavingFile);
end;

initialization
  Commands := TRecaserCommands.Create;

finalization
  FreeAndNil(Commands);
end.
