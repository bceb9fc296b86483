{$r+,i-,s+}
{$ifdef ver70}
{$define modern}
{$endif}
program Directives;
{$m 16384,0,655360}

uses dos;

var
  f : text;
  Code : integer;

begin
  assign(F, 'NOFILE.TXT');
  reset(f);
  code := ioresult;
  {$IFDEF MODERN}
  writeln('Compiled by a newer compiler.');
  {$ELSE}
  writeln('Compiled by an older compiler.');
  {$ENDIF}
  if CODE <> 0 then
    writeln('IOResult = ', code)
  else
    close(f);
  (*$I+*)
end.
