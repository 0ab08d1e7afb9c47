// Vector math shared by server, client, renderer, particles and sound: lengths, normalisation,
// the axes of Euler angles, perpendicular pairs, rotation about an axis, angle quantisation and
// the box-against-plane test. Vectors are three floats; angles are pitch, yaw, roll in degrees.
// Needs the fatal exit (core/error.h).
#pragma once

#include <cstdint>

typedef float vec3_t[3];

// Set by Vec_InitConstants (and valid before it).
extern float vec_deg_to_rad;
extern double vec_angle_to_short;  // 65536 / 360
extern double vec_short_to_angle;  // 360 / 65536
void Vec_InitConstants();

inline float Vec_Dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void Vec_Copy(const float* in, float* out) { out[0] = in[0]; out[1] = in[1]; out[2] = in[2]; }
inline void Vec_Set(float* v, float x, float y, float z) { v[0] = x; v[1] = y; v[2] = z; }
inline void Vec_Clear(float* v) { v[0] = v[1] = v[2] = 0; }
inline void Vec_Add(const float* a, const float* b, float* out) {
    out[0] = a[0] + b[0]; out[1] = a[1] + b[1]; out[2] = a[2] + b[2];
}
inline void Vec_Subtract(const float* a, const float* b, float* out) {
    out[0] = a[0] - b[0]; out[1] = a[1] - b[1]; out[2] = a[2] - b[2];
}
inline void Vec_Scale(const float* in, float s, float* out) {
    out[0] = in[0] * s; out[1] = in[1] * s; out[2] = in[2] * s;
}
// out = a + s * b
inline void Vec_MA(const float* a, float s, const float* b, float* out) {
    out[0] = a[0] + s * b[0]; out[1] = a[1] + s * b[1]; out[2] = a[2] + s * b[2];
}
inline void Vec_Cross(const float* a, const float* b, float* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
inline bool Vec_Equal(const float* a, const float* b) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

float Vec_Length(const float* v);
float Vec_Normalize(float* v);
void Vec_AnglesToAxes(const float* angles, float* forward, float* right, float* up);
// Same formulas with double-precision intermediates; each output is written only when given.
void Vec_AnglesToAxesDouble(const float* angles, float* forward, float* right, float* up);
void Vec_PerpendicularPair(const float* dir, float* right, float* up);
void Vec_RotateAroundAxis(float* out, const float* axis, const float* point, float degrees);
float AngleQuantize(float degrees);
// A float truncated to int, defined for every input: NaN gives 0, values beyond the int range
// saturate. For values that come from variables, files or the network.
inline int TruncToInt(double v) {
    if (v != v) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// 1 in front, 2 behind, 3 crossing. Type 0..2: axial plane on X/Y/Z; signbits bit i set when
// normal[i] < 0.
int BoxOnPlaneSideParts(const float* mins, const float* maxs, const float* normal, float dist,
                        int type, int signbits);
// For any plane record with normal, dist, type and signbits (BrushPlane, models/model.h).
template <class Plane>
inline int BoxOnPlaneSide(const float* mins, const float* maxs, const Plane* p) {
    return BoxOnPlaneSideParts(mins, maxs, p->normal, p->dist, p->type, p->signbits);
}
