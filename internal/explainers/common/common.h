// The explainer toolkit: module resolution, the module import graph and its
// components, outlier statistics, the Rails base-class rule and list caps.
#pragma once

#include "internal/explainers/common/cap.h"
#include "internal/explainers/common/framework_base.h"
#include "internal/explainers/common/module_graph.h"
#include "internal/explainers/common/modules.h"
#include "internal/explainers/common/stats.h"
