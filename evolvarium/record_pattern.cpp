// Module records as pattern holders: the record keeps what the computation
// hands back (the clamped seqLen); the K increment it used stays local.
#include "record_pattern.h"

pattern::View recordView(const t_modvar *m) {
    pattern::View v = pattern::scalarView(*m);
    int32_t n = m->duplicates > 0 ? m->duplicates : 0;
    v.dupX0 = m->dupX0;
    v.dupTrans = m->dupTrans;
    v.dupX0Len = m->dupX0 ? n : 0;
    v.dupTransLen = m->dupTrans ? n : 0;
    return v;
}

bool recordComputesNothing(const pattern::View &v) {
    return pattern::valueCount(v) > RECORD_MAX_VALUES || pattern::mapSteps(v) > RECORD_MAX_MAP_STEPS;
}

void recordPattern(t_modvar *m, std::vector<double> &out, pattern::Workspace &ws) {
    if (m->seqLen > m->patLen) m->seqLen = m->patLen;
    pattern::View v = recordView(m);
    if (recordComputesNothing(v)) {
        out.clear();
        return;
    }
    m->seqLen = pattern::genPattern(v, out, ws).seqLen;
}

double recordKIncMult(const t_modvar *m, pattern::Workspace &ws) {
    pattern::View v = recordView(m);
    if (pattern::kIncFitSteps(v, pattern::kStartRecord) > RECORD_MAX_SWEEP_STEPS) return 1.0;
    return pattern::fitKIncMult(v, pattern::kStartRecord, ws).kIncMult;
}
