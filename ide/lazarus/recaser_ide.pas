{ This file was automatically created by Lazarus. Do not edit!
  This source is only used to compile and install the package.
 }

unit recaser_ide;

{$warn 5023 off : no warning about unused units}
interface

uses
  RecaserRun, RecaserEditors, RecaserOptions, RecaserIDE, LazarusPackageIntf;

implementation

procedure Register;
begin
  RegisterUnit('RecaserIDE', @RecaserIDE.Register);
end;

initialization
  RegisterPackage('recaser_ide', @Register);
end.
