#pragma once

#include "reportquery.h"

// The layout "Análise comparada": every project the filter lists, with its
// figures of today beside those of a recorded analysis of the branch
// (P_NRANALISE; blank: the latest one) and the projects that left the list
// since, and the branch's CPI and SPI over its last analyses. Only an
// operator of the branch reads them, as its analyses.
ReportQuery comparedProjectsQuery(); // "MQA081.comparada"
ReportQuery branchIndicesQuery(); // "MQA081.comparadaindices"
