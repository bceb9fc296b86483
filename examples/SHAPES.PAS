unit Shapes;
(* A unit with records, procedures and a constant table.
   Words in this comment are recased by default. *)

INTERFACE

type
  tpoint = record
    X, Y : integer;
  end;
  TSHAPE = object
    Origin : TPoint;
    procedure MOVETO(dx, dy : Integer);
    function area : REAL; virtual;
  end;

const
  unitName : string = 'Shapes unit';

function Distance(const a, b : tPoint) : real;

implementation

procedure tshape.moveto(DX, DY : integer);
BEGIN
  INC(origin.x, dx);
  inc(ORIGIN.Y, Dy);
END;

FUNCTION TShape.Area : Real;
begin
  AREA := 0.0;
end;

function distance(const A, B : TPOINT) : REAL;
begin
  DISTANCE := SQRT(SQR(a.x - b.X) + sqr(A.y - B.y));
end;

END.
