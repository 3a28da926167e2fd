/*
 * Forwards each short form to the general overload of the same name, putting 0 in the place of
 * every input it leaves out and, for CorrectPData, true for the last one. Nothing is computed or
 * stored here, so tables, sizes and errors come straight from the general form. Overloads of one
 * name are told apart by their argument count alone: a call with one value too few can compile as
 * another form, and two swapped doubles go unnoticed.
 */
#include "planning/scurve/variants.h"

#include "planning/scurve/casesolvers.h"
#include "planning/scurve/correctpdata.h"
#include "planning/scurve/velocityphases.h"

// With a_s = 0 the ramp up to the plateau lasts A / J. For J = 2, A = 1, v_s = 0.3 and v_t = 2 the
// rows last 0.5, 1.2 and 0.5, and 1 * (1.2 + 0.5) is the 1.7 gained.
void StartStatusToVel(double J, double A, double D, double v_s, double v_t, double* P, int PSize[2], double endStatus[4],
                      int endSize[2]) {
    StartStatusToVel(J, A, D, 0.0, v_s, v_t, P, PSize, endStatus, endSize);
}
void StartStatusToVel(double J, double A, double D, double v_s, double* P, int PSize[2], double endStatus[4],
                      int endSize[2]) {
    StartStatusToVel(J, A, D, 0.0, v_s, 0.0, P, PSize, endStatus, endSize);
}
void VelToEndStatus(double J, double A, double D, double v_t, double* P, int PSize[2], double endStatus[4],
                    int endSize[2]) {
    // The zeros are v_s and a_t, in that order. J = 2, A = 1 and v_t = 0.7 give rows of 0.5, 0.2
    // and 0.5.
    VelToEndStatus(J, A, D, 0.0, 0.0, v_t, P, PSize, endStatus, endSize);
}

// The 0.0 is the end velocity, so a move that ends while still moving needs the five-argument
// form.
void CorrectPData(double* PData, int* PDataCount, double p1) { CorrectPData(PData, PDataCount, p1, 0.0, true); }

// With p0 = 0, p1 is the distance from the start. Leaving out v1 selects the rest-to-rest form
// below, which reads the values 0.2, 3 as p0 = 0.2 and p1 = 3.
void Run_2_Target_Pos3_S000(ArcInterSpaceFrom3PointStackData* SD, double J1, double v0, double p1, double v1,
                            double* table, int tableSize[2], double endState[4], int endSize[2]) {
    Run_2_Target_Pos3_S000(SD, J1, 0.0, v0, 0.0, p1, 0.0, v1, table, tableSize, endState, endSize);
}
void Run_2_Target_Pos3_S000(ArcInterSpaceFrom3PointStackData* SD, double J1, double p0, double p1, double* table,
                            int tableSize[2], double endState[4], int endSize[2]) {
    Run_2_Target_Pos3_S000(SD, J1, 0.0, 0.0, p0, p1, 0.0, 0.0, table, tableSize, endState, endSize);
}
void Run_2_Target_Pos3_S000(ArcInterSpaceFrom3PointStackData* SD, double J1, double v0, double p0, double p1, double v1,
                            double* table, int tableSize[2], double endState[4], int endSize[2]) {
    Run_2_Target_Pos3_S000(SD, J1, 0.0, v0, p0, p1, 0.0, v1, table, tableSize, endState, endSize);
}

void Run_2_Target_Pos3_S001(ArcInterSpaceFrom3PointStackData* SD, double J1, double v0, double A2, double p1, double v1,
                            double* table, int tableSize[2], double endState[4], int endSize[2]) {
    // A2 is passed on with its sign, unlike D of the velocity phases, which is a magnitude.
    Run_2_Target_Pos3_S001(SD, J1, 0.0, v0, 0.0, A2, p1, 0.0, v1, table, tableSize, endState, endSize);
}
void Run_2_Target_Pos3_S001(ArcInterSpaceFrom3PointStackData* SD, double J1, double p0, double A2, double p1,
                            double* table, int tableSize[2], double endState[4], int endSize[2]) {
    Run_2_Target_Pos3_S001(SD, J1, 0.0, 0.0, p0, A2, p1, 0.0, 0.0, table, tableSize, endState, endSize);
}
void Run_2_Target_Pos3_S001(ArcInterSpaceFrom3PointStackData* SD, double J1, double v0, double p0, double A2, double p1,
                            double v1, double* table, int tableSize[2], double endState[4], int endSize[2]) {
    Run_2_Target_Pos3_S001(SD, J1, 0.0, v0, p0, A2, p1, 0.0, v1, table, tableSize, endState, endSize);
}

void Run_2_Target_Pos3_S100(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double P0, double AM, double PE,
                            double* table, int tableSize[2], double endState[4], int endSize[2]) {
    Run_2_Target_Pos3_S100(SD, J1, J3, 0.0, 0.0, P0, AM, PE, 0.0, 0.0, table, tableSize, endState, endSize);
}
void Run_2_Target_Pos3_S100(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double V0, double P0, double AM,
                            double PE, double VE, double* table, int tableSize[2], double endState[4], int endSize[2]) {
    Run_2_Target_Pos3_S100(SD, J1, J3, 0.0, V0, P0, AM, PE, 0.0, VE, table, tableSize, endState, endSize);
}

void Run_2_Target_Pos3_S101(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double V0, double AM, double DM,
                            double PE, double VE, double* table, int tableSize[2], double endState[4], int endSize[2]) {
    Run_2_Target_Pos3_S101(SD, J1, J3, 0.0, V0, 0.0, AM, DM, PE, 0.0, VE, table, tableSize, endState, endSize);
}
// The first value after J3 is P0 here but V0 in the form above, which takes one argument more.
void Run_2_Target_Pos3_S101(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double P0, double AM, double DM,
                            double PE, double* table, int tableSize[2], double endState[4], int endSize[2]) {
    Run_2_Target_Pos3_S101(SD, J1, J3, 0.0, 0.0, P0, AM, DM, PE, 0.0, 0.0, table, tableSize, endState, endSize);
}
void Run_2_Target_Pos3_S101(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double V0, double P0, double AM,
                            double DM, double PE, double VE, double* table, int tableSize[2], double endState[4],
                            int endSize[2]) {
    Run_2_Target_Pos3_S101(SD, J1, J3, 0.0, V0, P0, AM, DM, PE, 0.0, VE, table, tableSize, endState, endSize);
}
