// Vector math. Float results follow the single-precision steps the callers were tuned with;
// the double-precision variants exist for code that needs the extra accuracy.
#include "core/mathlib.h"

#include <cmath>

#include "core/error.h"

// Converts Euler angles to axes, builds perpendicular directions, rotates points, quantises angles
// and sorts boxes against planes. The functions pass data through caller-owned float arrays and
// keep no other state than these three factors. Static initialisation already gives the factors
// their values, so Vec_InitConstants merely sets the same ones again.
float vec_deg_to_rad = static_cast<float>(M_PI / 180.0);
double vec_angle_to_short = 65536.0 / 360.0;
double vec_short_to_angle = 360.0 / 65536.0;

void Vec_InitConstants() {
    vec_deg_to_rad = static_cast<float>(M_PI / 180.0);
    vec_angle_to_short = 65536.0 / 360.0;
    vec_short_to_angle = 360.0 / 65536.0;
}

float Vec_Length(const float* v) {
    // Widening before multiplying keeps large components finite: 1e20 squared overflows a float
    // but not a double.
    double s = static_cast<double>(v[0]) * v[0] + static_cast<double>(v[1]) * v[1] + static_cast<double>(v[2]) * v[2];
    return static_cast<float>(std::sqrt(s));
}

float Vec_Normalize(float* v) {
    float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // A zero vector stays unchanged and returns 0, which avoids dividing by zero and lets callers
    // detect it. Components so small that their squares underflow to 0 also end here.
    if (sq == 0) return 0;
    float length = std::sqrt(sq);
    float inv = 1.0f / length;
    v[0] *= inv;
    v[1] *= inv;
    v[2] *= inv;
    return length;
}

void Vec_AnglesToAxes(const float* angles, float* forward, float* right, float* up) {
    float a = angles[1] * vec_deg_to_rad;
    float sy = static_cast<float>(std::sin(static_cast<double>(a)));
    float cy = static_cast<float>(std::cos(static_cast<double>(a)));
    a = angles[0] * vec_deg_to_rad;
    float sp = static_cast<float>(std::sin(static_cast<double>(a)));
    float cp = static_cast<float>(std::cos(static_cast<double>(a)));

    forward[0] = cp * cy;
    forward[1] = cp * sy;
    forward[2] = -sp;
    // Roll turns only right and up, so its sine and cosine are skipped when both are null. Forward
    // has no such check and must be given.
    if (!right && !up) return;

    a = angles[2] * vec_deg_to_rad;
    float sr = static_cast<float>(std::sin(static_cast<double>(a)));
    float cr = static_cast<float>(std::cos(static_cast<double>(a)));
    if (right) {
        // With all angles 0 the axes are forward (1,0,0), right (0,-1,0) and up (0,0,1).
        right[0] = -sr * sp * cy + cr * sy;
        right[1] = -sr * sp * sy - cr * cy;
        right[2] = -sr * cp;
    }
    if (up) {
        up[0] = cr * sp * cy + sr * sy;
        up[1] = cr * sp * sy - sr * cy;
        up[2] = cr * cp;
    }
}

void Vec_AnglesToAxesDouble(const float* angles, float* forward, float* right, float* up) {
    // A local double, because the shared vec_deg_to_rad is a float and would limit the accuracy.
    const double k = 0.017453292519943295;
    double sy = std::sin(angles[1] * k), cy = std::cos(angles[1] * k);
    double sp = std::sin(angles[0] * k), cp = std::cos(angles[0] * k);
    double sr = std::sin(angles[2] * k), cr = std::cos(angles[2] * k);
    if (forward) {
        forward[0] = static_cast<float>(cp * cy);
        forward[1] = static_cast<float>(cp * sy);
        forward[2] = static_cast<float>(-sp);
    }
    if (right) {
        right[0] = static_cast<float>(-sr * sp * cy + cr * sy);
        right[1] = static_cast<float>(-sr * sp * sy - cr * cy);
        right[2] = static_cast<float>(-sr * cp);
    }
    if (up) {
        up[0] = static_cast<float>(cr * sp * cy + sr * sy);
        up[1] = static_cast<float>(cr * sp * sy - sr * cy);
        up[2] = static_cast<float>(cr * cp);
    }
}

void Vec_PerpendicularPair(const float* dir, float* right, float* up) {
    right[0] = dir[2];
    right[1] = -dir[0];
    right[2] = dir[1];
    float d = Vec_Dot(right, dir);
    // Removes the part of right that lies along dir, which is exact only for a unit dir. For dir
    // (1,0,0) right starts as (0,-1,0), d is 0, and up becomes (0,0,1).
    Vec_MA(right, -d, dir, right);
    Vec_Normalize(right);
    Vec_Cross(right, dir, up);
}

// Rotation about a unit axis (Rodrigues' formula). Working from the axis alone keeps the result
// right for every axis, including those for which Vec_PerpendicularPair finds no pair.
void Vec_RotateAroundAxis(float* out, const float* axis, const float* point, float degrees) {
    double t = degrees * (M_PI / 180.0);
    double c = std::cos(t), s = std::sin(t);
    // Axis and point are copied before out is written, so out may be the same array as either.
    double k[3] = {axis[0], axis[1], axis[2]};
    double p[3] = {point[0], point[1], point[2]};
    double kp = k[0] * p[0] + k[1] * p[1] + k[2] * p[2];
    double cross[3] = {k[1] * p[2] - k[2] * p[1], k[2] * p[0] - k[0] * p[2], k[0] * p[1] - k[1] * p[0]};
    for (int i = 0; i < 3; i++) out[i] = static_cast<float>(p[i] * c + cross[i] * s + k[i] * kp * (1 - c));
}

float AngleQuantize(float degrees) {
    double q = std::trunc(static_cast<double>(degrees) * vec_angle_to_short);
    // NaN and infinity must stop here, since converting them to an integer is undefined.
    if (!std::isfinite(q)) return 0;
    // Only the low 16 bits survive; fmod keeps very large angles defined.
    double r = std::fmod(q, 65536.0);
    // Masking wraps negative angles into the positive turn: -1 degree gives -182 steps, then
    // 65354, returned as about 359.0002.
    int64_t steps = static_cast<int64_t>(r) & 0xFFFF;
    return static_cast<float>(static_cast<double>(steps) * vec_short_to_angle);
}

int BoxOnPlaneSideParts(const float* mins, const float* maxs, const float* normal, float dist, int type,
                        int signbits) {
    // An axial plane needs one comparison per face. A box that only touches the plane counts as
    // one side: mins 0, maxs 10 and dist 10 give 2.
    if (type >= 0 && type < 3) {
        if (dist <= mins[type]) return 1;
        if (dist >= maxs[type]) return 2;
        return 3;
    }
    if (signbits < 0 || signbits > 7) Sys_Fatal("BoxOnPlaneSide:  Bad signbits");
    float far_corner[3], near_corner[3];
    for (int i = 0; i < 3; i++) {
        bool negative = (signbits >> i) & 1;
        // Signbits must match the normal, so that these are the corners with the largest and
        // smallest dot products.
        far_corner[i] = negative ? mins[i] : maxs[i];
        near_corner[i] = negative ? maxs[i] : mins[i];
    }
    float d1 = Vec_Dot(normal, far_corner);
    float d2 = Vec_Dot(normal, near_corner);
    int sides = 0;
    // For a box from -1 to 1 on each axis and normal (0.6,0.8,0), d1 is 1.4 and d2 is -1.4: dist 1
    // gives 3, dist 2 gives 2.
    if (d1 >= dist) sides = 1;
    if (d2 < dist) sides |= 2;
    return sides;
}
