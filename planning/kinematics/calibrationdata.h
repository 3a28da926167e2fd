// The calibration data of a serial-axis chain: the chain's search and data
// layers, then what the optic-centre and plane calibrations search with and
// their settings. The values belong to the calibrations; the class files
// store the arrays as they are.
#pragma once

#include "planning/kinematics/serialaxis.h"

class CSerialAxisConnectCalibrationSearchData : public CSerialAxisConnectData {
public:
    CEmxReal OpticCenterUserVectors;
    CEmxReal OpticCenterUserPoints;
    CEmxReal Plane_Vector;
    CEmxReal Plane_OrgPointBasis;
    CEmxReal PlaneCheckUserPoint;
};

class CSerialAxisConnectCalibrationData : public CSerialAxisConnectCalibrationSearchData {
public:
    CEmxReal iAxis2ScaleRemapDataControlPointCount;
    CEmxReal iAxis2ScaleFactorChangeRange;
    CEmxReal UserPointsOfOpticCenterList;
    CEmxReal RotateArcOrBasisLenOfOpticCenterList;
    CEmxReal RotateArcOrBasisLenOfPlaneList;
    CEmxReal bePlaneVectorAndOrgPointBasisChangeValidate;
    CEmxReal PlaneCheckOptimizeiWeight;
    CEmxReal nMaxBreakCount;
    CEmxReal RngNum;
};
