// Chase camera: start-up and the line trace through the world's first hull.
// Minimal version until the camera is built.
#pragma once

void Chase_Startup();
// Traces the segment through clipping hull 0 of the world; returns the fraction
// (1 when unobstructed) with the end point and the plane normal hit.
float Chase_TraceSegment(const float start[3], const float end[3], float out_end[3], float out_normal[3]);
