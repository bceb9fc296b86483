program Comments;

(* Parenthesis-star comments are parsed by default: begin, writeln and
   integer in here are recased like code. { A brace comment inside } *)

{ Brace comments are copied as they stand by default: begin, writeln
  and integer stay as written here. (* A paren comment inside *) }

var
  message : string;

begin
  message := 'Strings keep their words: BEGIN, End, WriteLn, don''t change.';
  writeln(message); { trailing comment: Begin End }
  writeln('{ not a comment }', ' (* nor this *)');
  writeln(#72#$69, ' - character codes and $ff hex stay');
end.
