/*
 * Keeps one process-wide seam pointer; replacing it doesn't delete the old seam.
 */
#include "personseam.h"

namespace {
TPersonSeam *g_seam = nullptr;
}

TPersonSeam::~TPersonSeam() = default;

TPersonSeam *personSeam()
{
    return g_seam;
}

void setPersonSeam(TPersonSeam *seam)
{
    g_seam = seam;
}
