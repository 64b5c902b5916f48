// The managers in the slots of a started registry, in order.
#ifndef KV_TESTS_RMAN_START_ORDER_H
#define KV_TESTS_RMAN_START_ORDER_H

#include "iresman_addrspace.h"
#include "iresman_edma3chan.h"
#include "iresman_grouputils.h"
#include "iresman_hdvicp.h"
#include "iresman_memtcm.h"
#include "iresman_vicp2.h"
#include "rman.h"

namespace rmantest {

inline IRESMAN_Fxns *const kStartOrder[] = {&IRESMAN_NULLRES, &IRESMAN_HDVICP,    &IRESMAN_VICP2,
                                            &IRESMAN_ADDRSPACE, &IRESMAN_MEMTCM, &IRESMAN_EDMA3CHAN,
                                            &IRESMAN_GROUPUTILS};
inline constexpr int kStartedSlots = 7;

} // namespace rmantest

#endif
