IN;
SP1;
PU0,0;
PD10,0,
10,10;
PG;
