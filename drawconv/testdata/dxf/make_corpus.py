import math
H = 0.009 - 2**-26
rows = {}
def g(*pairs):
    return "".join(f"{c}\n{v}\n" for c, v in pairs)
def header(ver):
    return g((0,"SECTION"),(2,"HEADER"),(9,"$ACADVER"),(1,ver),(0,"ENDSEC"))
def sec(name, body): return g((0,"SECTION"),(2,name)) + body + g((0,"ENDSEC"))
def eof(): return g((0,"EOF"))
def col(c): return [] if c == 256 else [(62, c)]
def fmt(v): return repr(float(v))

def arc_rows(cx, cy, r, a1, a2, craft):
    sw = a2 - a1
    if sw < 0: sw += 360
    sw = sw / 180 * math.pi
    n = 10 if r <= H else max(10, int(sw / math.acos((r - H) / r) + 1))
    f = (cx + r*math.cos(a1/180*math.pi), cy + r*math.sin(a1/180*math.pi))
    l = (cx + r*math.cos(a2/180*math.pi), cy + r*math.sin(a2/180*math.pi))
    return (craft, n, f, l)
def circle_rows(cx, cy, r, craft):
    sw = 2*math.pi
    n = 10 if r <= H else max(10, int(sw / math.acos((r - H) / r) + 1))
    st = sw / n
    return (craft, n, (cx + r, cy), (cx + r*math.cos((n-1)*st), cy + r*math.sin((n-1)*st)))

def write(name, text, expected, crlf=False):
    if crlf: text = text.replace("\n", "\r\n")
    open(name, "w", newline="").write(text)
    with open(name.replace(".dxf", ".expected"), "w") as f:
        f.write("# craft count first_x first_y last_x last_y\n")
        for c, n, a, b in expected:
            f.write(f"{c} {n} {a[0]!r} {a[1]!r} {b[0]!r} {b[1]!r}\n")

# ---- arcs and circles (R12) ----
ents = ""; exp = []
def arc(cx, cy, r, a1, a2, c):
    global ents
    ents += g((0,"ARC"),(8,"0"),*col(c),(10,fmt(cx)),(20,fmt(cy)),(30,"0.0"),(40,fmt(r)),(50,fmt(a1)),(51,fmt(a2)))
    exp.append(arc_rows(cx, cy, r, a1, a2, c))
def circle(cx, cy, r, c):
    global ents
    ents += g((0,"CIRCLE"),(8,"0"),*col(c),(10,fmt(cx)),(20,fmt(cy)),(30,"0.0"),(40,fmt(r)))
    exp.append(circle_rows(cx, cy, r, c))
arc(5, 5, 10, 0, 90, 1)
arc(5, 5, 1, 0, 90, 2)
circle(0, 0, 1, 3)
circle(0, 0, 10, 4)
circle(0, 0, 0.01, 5)
arc(0, 0, 2, 350, 10, 6)
arc(0, 0, 3, 30, 30, 7)
arc(0, 0, 0.005, 0, 180, 8)
write("arcs_r12.dxf", sec("ENTITIES", ents) + eof(), exp)

# ---- ellipse and spline (R2000) ----
ents = g((0,"ELLIPSE"),(8,"0"),(62,1),(10,"1.0"),(20,"2.0"),(30,"0.0"),(11,"4.0"),(21,"0.0"),(31,"0.0"),
         (40,"0.5"),(41,"0.0"),(42,fmt(2*math.pi)))
exp = [(1, 10, (5.0, 2.0), (1 + 4*math.cos(2*math.pi), 2 + 0.5*math.sin(2*math.pi)*4))]
P = [(0,0),(3,0),(3,3),(6,3),(6,0)]
ents += g((0,"SPLINE"),(8,"0"),(62,2),(70,8),(71,3),(72,0),(73,len(P)),(74,0))
for x, y in P: ents += g((10,fmt(x)),(20,fmt(y)),(30,"0.0"))
k = len(P)
exp.append((2, 11*(k-1)+1, ((5*P[0][0]+P[1][0])/6, (5*P[0][1]+P[1][1])/6),
            ((P[-2][0]+5*P[-1][0])/6, (P[-2][1]+5*P[-1][1])/6)))
# a spline with one control point is skipped
ents += g((0,"SPLINE"),(8,"0"),(62,3),(70,8),(71,3),(72,0),(73,1),(74,0),(10,"9.0"),(20,"9.0"),(30,"0.0"))
ents += g((0,"LINE"),(8,"0"),(62,4),(10,"0.0"),(20,"0.0"),(30,"0.0"),(11,"1.0"),(21,"1.0"),(31,"0.0"))
exp.append((4, 2, (0.0, 0.0), (1.0, 1.0)))
write("ellipse_spline_r2000.dxf", header("AC1015") + sec("ENTITIES", ents) + eof(), exp)

# ---- polylines: the same shapes in R2000 LWPOLYLINE (CR LF) and R12 POLYLINE (LF) ----
shapes = [  # craft, flags, [(x, y, bulge)]
    (1, 0, [(0,0,0),(10,0,0),(20,0,1),(30,0,0),(40,0,0)]),
    (2, 1, [(0,-10,0),(5,-10,0),(5,-5,0),(0,-5,0)]),
    (3, 129, [(100,0,0),(105,0,0),(105,5,0),(100,5,0)]),
    (4, 0, [(0,10,0),(5,10,0.5)]),
    (5, 0, [(50,50,1),(50,52,0)]),
    (6, 1, [(0,20,0),(10,20,0.4),(10,30,0),(0,30,0)]),
    (8, 0, [(70,70,0)]),
]
def shape_rows(craft, flags, vs):
    closed = (flags & 1) and not (flags & 80)
    out = []
    segs = [(vs[i], vs[i+1]) for i in range(len(vs)-1)]
    if closed: segs.append((vs[-1], vs[0]))
    if len(vs) == 1: return [(craft, 1, vs[0][:2], vs[0][:2])]
    run = []
    for a, b in segs:
        if a[2] == 0:
            if not run: run.append(a[:2])
            run.append(b[:2])
        else:
            if len(run) >= 2: out.append((craft, len(run), run[0], run[-1]))
            run = []
            out.append((craft, 11, a[:2], b[:2]))
    if len(run) >= 2: out.append((craft, len(run), run[0], run[-1]))
    return [(c, n, tuple(map(float, f)), tuple(map(float, l))) for c, n, f, l in out]
exp = []
for s in shapes: exp += shape_rows(*s)
lw = ""
for craft, flags, vs in shapes:
    lw += g((0,"LWPOLYLINE"),(8,"0"),(62,craft),(90,len(vs)),(70,flags))
    for x, y, b in vs:
        lw += g((10,fmt(x)),(20,fmt(y)))
        if b: lw += g((42,fmt(b)))
write("polylines_r2000.dxf", header("AC1015") + sec("ENTITIES", lw) + eof(), exp, crlf=True)
r12 = ""
for craft, flags, vs in shapes:
    r12 += g((0,"POLYLINE"),(8,"0"),(62,craft),(66,1),(10,"0.0"),(20,"0.0"),(30,"0.0"),(70,flags))
    for x, y, b in vs:
        r12 += g((0,"VERTEX"),(8,"0"),(10,fmt(x)),(20,fmt(y)),(30,"0.0"))
        if b: r12 += g((42,fmt(b)))
    r12 += g((0,"SEQEND"),(8,"0"))
write("polylines_r12.dxf", sec("ENTITIES", r12) + eof(), exp)

# ---- order and filtering: layers, blocks, inserts, texts, hatches, colours ----
tables = sec("TABLES", g((0,"TABLE"),(2,"LAYER"),(70,2),
    (0,"LAYER"),(2,"0"),(70,0),(62,7),(6,"CONTINUOUS"),
    (0,"LAYER"),(2,"切割层"),(70,0),(62,1),(6,"CONTINUOUS"),(0,"ENDTAB")))
blocks = sec("BLOCKS", g((0,"BLOCK"),(8,"0"),(2,"B1"),(70,0),(10,"0.0"),(20,"0.0"),(30,"0.0"),(3,"B1"),
    (0,"LINE"),(8,"0"),(62,0),(10,"1.0"),(20,"1.0"),(30,"0.0"),(11,"2.0"),(21,"1.0"),(31,"0.0"),
    (0,"ENDBLK"),(8,"0"),
    (0,"BLOCK"),(8,"0"),(2,"UNUSED"),(70,0),(10,"0.0"),(20,"0.0"),(30,"0.0"),(3,"UNUSED"),
    (0,"POINT"),(8,"0"),(62,5),(10,"3.0"),(20,"3.0"),(30,"0.0"),
    (0,"ENDBLK"),(8,"0")))
exp = [(0, 2, (1.0,1.0), (2.0,1.0)), (5, 1, (3.0,3.0), (3.0,3.0))]
ents = g((0,"LWPOLYLINE"),(8,"切割层"),(90,3),(70,0),(10,"0.0"),(20,"0.0"),(10,"1.0"),(20,"0.0"),(10,"1.0"),(20,"1.0"),
    (0,"TEXT"),(8,"切割层"),(10,"0.0"),(20,"0.0"),(30,"0.0"),(40,"2.5"),(1,"标注 text"),
    (0,"INSERT"),(8,"0"),(2,"B1"),(10,"100.0"),(20,"100.0"),(30,"0.0"),
    (0,"INSERT"),(8,"0"),(2,"B1"),(10,"200.0"),(20,"0.0"),(30,"0.0"),
    (0,"MTEXT"),(8,"0"),(10,"0.0"),(20,"0.0"),(30,"0.0"),(40,"2.5"),(1,"multi"),
    (0,"HATCH"),(8,"0"),(10,"0.0"),(20,"0.0"),(30,"0.0"),(2,"SOLID"),(70,1),(71,0),(91,0),
    (0,"DIMENSION"),(8,"0"),(2,"*D1"),(10,"0.0"),(20,"3.0"),(30,"0.0"),(11,"5.0"),(21,"3.5"),(31,"0.0"),(70,32),
    (1,"<>"),(13,"0.0"),(23,"0.0"),(33,"0.0"),(14,"10.0"),(24,"0.0"),(34,"0.0"),
    (0,"LINE"),(8,"0"),(62,7),(10,"0.0"),(20,"0.0"),(30,"0.0"),(11,"2.0"),(21,"2.0"),(31,"0.0"),
    # an R12 polyline with a text and a hatch between its vertices
    (0,"POLYLINE"),(8,"0"),(62,2),(66,1),(70,0),
    (0,"VERTEX"),(8,"0"),(10,"0.0"),(20,"5.0"),
    (0,"TEXT"),(8,"0"),(10,"0.0"),(20,"0.0"),(30,"0.0"),(40,"1.0"),(1,"between"),
    (0,"VERTEX"),(8,"0"),(10,"1.0"),(20,"5.0"),
    (0,"HATCH"),(8,"0"),(10,"0.0"),(20,"0.0"),(30,"0.0"),(2,"SOLID"),(70,1),(71,0),(91,0),
    (0,"VERTEX"),(8,"0"),(10,"2.0"),(20,"5.0"),
    (0,"SEQEND"),(8,"0"),
    (0,"INSERT"),(8,"0"),(2,"B1"),(10,"300.0"),(20,"0.0"),(30,"0.0"))
exp += [(256, 3, (0.0,0.0), (1.0,1.0)), (7, 2, (0.0,0.0), (2.0,2.0)), (2, 3, (0.0,5.0), (2.0,5.0))]
write("order_blocks_r12.dxf", tables + blocks + sec("ENTITIES", ents) + eof(), exp)

# ---- repeated curves ----
def line(c, x1, y1, x2, y2):
    return g((0,"LINE"),(8,"0"),*col(c),(10,fmt(x1)),(20,fmt(y1)),(30,"0.0"),(11,fmt(x2)),(21,fmt(y2)),(31,"0.0"))
ents = line(1,0,0,5,5) + line(1,0,0,5,5) + line(2,0,0,5,5) + line(1,5,5,0,0) + line(1,0.0000001,0,5,5.000001)
exp = [(1,2,(0.0,0.0),(5.0,5.0)), (2,2,(0.0,0.0),(5.0,5.0)), (1,2,(5.0,5.0),(0.0,0.0))]
write("duplicates_r12.dxf", sec("ENTITIES", ents) + eof(), exp)
