// Save and load of the serial-axis class data through a CHashData store,
// as a byte blob (the buffer form) or as a data file in a directory (the
// file form). Each member array is one store entry under the field key of
// its path (root SourceStructData, then the layer names, then the member;
// element k of iInputAxis2ScaleRemapData carries index k). Every save is
// checked at once by reloading what was written and comparing (NaN equals
// nothing, so a NaN member cannot be saved).
//
// bLoad: save when non-empty and all 0, otherwise load. FileDir: the
// directory (see NormAndMakeSureDir); an empty one stands for the program
// directory. SaveBuffer: after a save the blob (1 x n), after a load 1 x 0.
// A load replaces ClassData only when it has read the whole store; every
// failure is a run-time error of the planning library.
#pragma once

#include "planning/core/emxowned.h"
#include "planning/kinematics/calibrationdata.h"
#include "planning/kinematics/serialaxis.h"

struct ArcInterSpaceFrom3PointStackData;

// File "SaveLoadClassData_CSerialAxisConnectCalibrationData.dat"; the file
// form when bFile is non-empty and none of it is 0 (an empty bFile: buffer).
void SaveLoadClassData_CSerialAxisConnectCalibrationData(ArcInterSpaceFrom3PointStackData* state,
                                                         CSerialAxisConnectCalibrationData& ClassData,
                                                         const CEmxInt32& bLoad, const CEmxBytes& LoadBuffer,
                                                         const CEmxInt32& bFile, const CEmxText& FileDir,
                                                         CEmxBytes& SaveBuffer);

// File "SaveLoadClassData_CSerialAxisConnectInvertTransformData.dat"; the
// buffer form when bFile is non-empty and all 0 (an empty bFile: file).
void SaveLoadClassData_CSerialAxisConnectInvertTransformData(ArcInterSpaceFrom3PointStackData* state,
                                                             CSerialAxisConnectInvertTransformData& ClassData,
                                                             const CEmxInt32& bLoad, const CEmxBytes& LoadBuffer,
                                                             const CEmxInt32& bFile, const CEmxText& FileDir,
                                                             CEmxBytes& SaveBuffer);

// The savers and loaders on an open store (the loader fills target whole).
class CHashData;
void S_CSerialAxisConnectCalibrationData_TS(ArcInterSpaceFrom3PointStackData* state,
                                            const CSerialAxisConnectCalibrationData& object, CHashData& store);
void L_CSerialAxisConnectCalibrationData_TS(ArcInterSpaceFrom3PointStackData* state, CHashData& store,
                                            CSerialAxisConnectCalibrationData& target);
void S_CSerialAxisConnectInvertTransformData_TS(ArcInterSpaceFrom3PointStackData* state,
                                                const CSerialAxisConnectInvertTransformData& object, CHashData& store);
void L_CSerialAxisConnectInvertTransformData_TS(ArcInterSpaceFrom3PointStackData* state, CHashData& store,
                                                CSerialAxisConnectInvertTransformData& target);
