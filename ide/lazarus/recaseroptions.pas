{ The IDE option of the package: the path of the recaser executable, kept in
  recaser_ide.xml in the IDE's configuration directory, and its page under
  Tools > Options > Environment > Recaser. }
unit RecaserOptions;

{$mode objfpc}{$H+}

interface

uses
  Classes, SysUtils, Forms, StdCtrls, LazConfigStorage, BaseIDEIntf,
  IDEOptionsIntf, IDEOptEditorIntf, RecaserRun;

type
  TRecaserOptionsFrame = class(TAbstractIDEOptionsEditor)
    PathLabel: TLabel;
    PathEdit: TEdit;
    FoundLabel: TLabel;
    procedure PathEditChange(Sender: TObject);
  public
    function GetTitle: String; override;
    procedure Setup(ADialog: TAbstractOptionsEditorDialog); override;
    procedure ReadSettings(AOptions: TAbstractIDEOptions); override;
    procedure WriteSettings(AOptions: TAbstractIDEOptions); override;
    class function SupportedOptionsClass: TAbstractIDEOptionsClass; override;
  end;

const
  OptionsFileName = 'recaser_ide.xml';

var
  { Empty: the recaser on PATH. }
  RecaserPath: string = '';

procedure LoadRecaserOptions;
procedure SaveRecaserOptions;
procedure RegisterRecaserOptions;

implementation

{$R *.lfm}

const
  PathKey = 'Recaser/Path/Value';

procedure LoadRecaserOptions;
var
  Config: TConfigStorage;
begin
  try
    Config := GetIDEConfigStorage(OptionsFileName, True);
    try
      RecaserPath := Config.GetValue(PathKey, '');
    finally
      Config.Free;
    end;
  except
    RecaserPath := '';
  end;
end;

procedure SaveRecaserOptions;
var
  Config: TConfigStorage;
begin
  Config := GetIDEConfigStorage(OptionsFileName, False);
  try
    Config.SetDeleteValue(PathKey, RecaserPath, '');
    Config.WriteToDisk;
  finally
    Config.Free;
  end;
end;

procedure RegisterRecaserOptions;
begin
  RegisterIDEOptionsEditor(GroupEnvironment, TRecaserOptionsFrame, 2000);
end;

function TRecaserOptionsFrame.GetTitle: String;
begin
  Result := 'Recaser';
end;

procedure TRecaserOptionsFrame.Setup(ADialog: TAbstractOptionsEditorDialog);
begin
  PathLabel.Caption := 'Path of the recaser executable (empty: the one on PATH)';
end;

procedure TRecaserOptionsFrame.PathEditChange(Sender: TObject);
var
  Found: string;
begin
  Found := FindRecaser(PathEdit.Text);
  if Found = '' then
    FoundLabel.Caption := 'No recaser on PATH'
  else if not FileExists(Found) then
    FoundLabel.Caption := 'Not found: ' + Found
  else
    FoundLabel.Caption := 'Runs: ' + Found;
end;

procedure TRecaserOptionsFrame.ReadSettings(AOptions: TAbstractIDEOptions);
begin
  PathEdit.Text := RecaserPath;
  PathEditChange(nil);
end;

procedure TRecaserOptionsFrame.WriteSettings(AOptions: TAbstractIDEOptions);
begin
  if Trim(PathEdit.Text) = RecaserPath then
    Exit;
  RecaserPath := Trim(PathEdit.Text);
  SaveRecaserOptions;
end;

class function TRecaserOptionsFrame.SupportedOptionsClass: TAbstractIDEOptionsClass;
begin
  Result := IDEEditorGroups.GetByIndex(GroupEnvironment)^.GroupClass;
end;

end.
