{ FPCUnit console runner for the Lazarus package's IDE-free unit:
  recaserruntest --all --format=plain }
program RecaserRunTest;

{$mode objfpc}{$H+}

uses
  {$ifdef unix}cthreads,{$endif}
  Classes, consoletestrunner, RecaserRunCases;

var
  App: TTestRunner;

begin
  DefaultFormat := fPlain;
  DefaultRunAllTests := True;
  App := TTestRunner.Create(nil);
  App.Initialize;
  App.Title := 'Recaser IDE package tests';
  App.Run;
  App.Free;
end.
