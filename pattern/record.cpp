// Module records as pattern holders: the record keeps what the computation
// hands back (the clamped seqLen); the K increment it used stays local.
#include "record.h"

namespace pattern {

View recordView(const t_modvar *m) {
    View v;
    v.patLen = m->patLen;
    v.seqStart = m->seqStart;
    v.seqLen = m->seqLen;
    v.nMult = m->nMult;
    v.k = m->k;
    v.x0 = m->x0;
    v.kIncrement = m->kIncrement;
    v.kIncMult = m->kIncMult;
    v.mult = m->mult;
    v.x0Mult = m->x0Mult;
    int32_t n = m->duplicates > 0 ? m->duplicates : 0;
    v.dupX0 = m->dupX0;
    v.dupTrans = m->dupTrans;
    v.dupX0Len = m->dupX0 ? n : 0;
    v.dupTransLen = m->dupTrans ? n : 0;
    return v;
}

void genPattern(t_modvar *m, std::vector<double> &out, Workspace &ws) {
    if (m->seqLen > m->patLen) m->seqLen = m->patLen;
    View v = recordView(m);
    if (valueCount(v) > RECORD_MAX_VALUES || mapSteps(v) > RECORD_MAX_MAP_STEPS) {
        out.clear();
        return;
    }
    m->seqLen = genPattern(v, out, ws).seqLen;
}

double fitKIncMult(const t_modvar *m) {
    View v = recordView(m);
    if (kIncFitSteps(v, kIncStartRecord) > RECORD_MAX_SWEEP_STEPS) return 1.0;
    Workspace ws;
    return pattern::fitKIncMult(v, kIncStartRecord, ws).kIncMult;
}

}  // namespace pattern
