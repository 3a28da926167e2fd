// The fixed-input forms of the S-curve routines: each takes the remaining
// inputs in the order of its general form and computes exactly what the
// general form computes with the fixed values (0 unless stated).
#pragma once

#include "planning/core/planningstate.h"

// Velocity-change phases (velocityphases.h).
void StartStatusToVel(double J, double A, double D, double v_s, double v_t, double* P, int PSize[2], double endStatus[4],
                      int endSize[2]);  // a_s = 0
void StartStatusToVel(double J, double A, double D, double v_s, double* P, int PSize[2], double endStatus[4],
                      int endSize[2]);  // a_s = 0, v_t = 0
void VelToEndStatus(double J, double A, double D, double v_t, double* P, int PSize[2], double endStatus[4],
                    int endSize[2]);  // v_s = 0, a_t = 0

// End correction (correctpdata.h), rest-to-rest form: v1 = 0, with the rejection.
void CorrectPData(double* PData, int* PDataCount, double p1);

// Three-segment case (casesolvers.h).
void Run_2_Target_Pos3_S000(ArcInterSpaceFrom3PointStackData* SD, double J1, double v0, double p1, double v1,
                            double* table, int tableSize[2], double endState[4], int endSize[2]);  // a0, p0, a1
void Run_2_Target_Pos3_S000(ArcInterSpaceFrom3PointStackData* SD, double J1, double p0, double p1, double* table,
                            int tableSize[2], double endState[4], int endSize[2]);  // a0, v0, a1, v1
void Run_2_Target_Pos3_S000(ArcInterSpaceFrom3PointStackData* SD, double J1, double v0, double p0, double p1, double v1,
                            double* table, int tableSize[2], double endState[4], int endSize[2]);  // a0, a1
// Four-segment case with the plateau before the last segment.
void Run_2_Target_Pos3_S001(ArcInterSpaceFrom3PointStackData* SD, double J1, double v0, double A2, double p1, double v1,
                            double* table, int tableSize[2], double endState[4], int endSize[2]);  // a0, p0, a1
void Run_2_Target_Pos3_S001(ArcInterSpaceFrom3PointStackData* SD, double J1, double p0, double A2, double p1,
                            double* table, int tableSize[2], double endState[4], int endSize[2]);  // a0, v0, a1, v1
void Run_2_Target_Pos3_S001(ArcInterSpaceFrom3PointStackData* SD, double J1, double v0, double p0, double A2, double p1,
                            double v1, double* table, int tableSize[2], double endState[4], int endSize[2]);  // a0, a1
// Four-segment case with the plateau after the first segment.
void Run_2_Target_Pos3_S100(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double P0, double AM, double PE,
                            double* table, int tableSize[2], double endState[4], int endSize[2]);  // A0, V0, AE, VE
void Run_2_Target_Pos3_S100(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double V0, double P0, double AM,
                            double PE, double VE, double* table, int tableSize[2], double endState[4],
                            int endSize[2]);  // A0, AE
// Five-segment case with two plateaus.
void Run_2_Target_Pos3_S101(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double V0, double AM, double DM,
                            double PE, double VE, double* table, int tableSize[2], double endState[4],
                            int endSize[2]);  // P0, A0, AE
void Run_2_Target_Pos3_S101(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double P0, double AM, double DM,
                            double PE, double* table, int tableSize[2], double endState[4],
                            int endSize[2]);  // A0, V0, AE, VE
void Run_2_Target_Pos3_S101(ArcInterSpaceFrom3PointStackData* SD, double J1, double J3, double V0, double P0, double AM,
                            double DM, double PE, double VE, double* table, int tableSize[2], double endState[4],
                            int endSize[2]);  // A0, AE
