// The resource functions of "h264enc": what it asks the resource manager for and how it takes
// and returns the handles.
#include "h264enc_harness.h"
#include "iresman_addrspace.h"
#include "iresman_edma3chan.h"
#include "iresman_hdvicp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using h264test::driverCreateParams;
using h264test::Encoder;

namespace {

// Returns the codec's IRES function table; every call below also takes the instance handle.
const IRES_Fxns &ires()
{
    return H264VENC_KV_IRES;
}

std::vector<IRES_ResourceDescriptor> descriptorsOf(IALG_Handle handle)
{
    // numResourceDescriptors sizes the list and getResourceDescriptors fills it. Both are asked
    // afresh on each call, so the result shows the handles as they currently stand.
    std::vector<IRES_ResourceDescriptor> descriptors(static_cast<std::size_t>(ires().numResourceDescriptors(handle)));
    EXPECT_EQ(ires().getResourceDescriptors(handle, descriptors.data()), IRES_OK);
    return descriptors;
}

TEST(Resources, OneHdvicpUnitEdmaChannelsAndRegisterWindowsAllScratch)
{
    auto encoder = Encoder::create(driverCreateParams(720, 480).videncParams);
    ASSERT_TRUE(encoder);
    const auto descriptors = descriptorsOf(encoder->handle());
    std::vector<std::string> names;
    for (const auto &d : descriptors) {
        names.emplace_back(d.resourceName);
        ASSERT_NE(d.protocolArgs, nullptr);
        EXPECT_EQ(d.protocolArgs->mode, IRES_SCRATCH) << d.resourceName;
        EXPECT_EQ(d.handle, nullptr) << "nothing granted yet";
        ASSERT_NE(d.revision, nullptr);
        EXPECT_EQ(d.revision->Major, 1);
    }
    // The order is fixed: the HDVICP unit, the EDMA channels, then two address windows. The
    // indices used below depend on this order.
    EXPECT_EQ(names, (std::vector<std::string>{IRES_HDVICP_PROTOCOLNAME, IRES_EDMA3CHAN_PROTOCOLNAME,
                                               IRES_ADDRSPACE_PROTOCOLNAME, IRES_ADDRSPACE_PROTOCOLNAME}));

    // Each protocolArgs is read as its own protocol's record. Its base.size must equal that
    // record's size.
    const auto *hdvicp = reinterpret_cast<const IRES_HDVICP_ProtocolArgs *>(descriptors[0].protocolArgs);
    EXPECT_EQ(hdvicp->base.size, static_cast<Int32>(sizeof *hdvicp));
    EXPECT_EQ(hdvicp->id, IRES_HDVICP_ID_ANY);
    const auto *edma = reinterpret_cast<const IRES_EDMA3CHAN_ProtocolArgs *>(descriptors[1].protocolArgs);
    EXPECT_EQ(edma->base.size, static_cast<Int32>(sizeof *edma));
    EXPECT_GT(edma->numChannels, 0u);
    EXPECT_GT(edma->numPaRams, 0u);
    for (std::size_t i = 2; i < 4; ++i) {
        const auto *window = reinterpret_cast<const IRES_ADDRSPACE_ProtocolArgs *>(descriptors[i].protocolArgs);
        EXPECT_EQ(window->base.size, static_cast<Int32>(sizeof *window));
        EXPECT_GT(window->len, 0u);
    }
}

TEST(Resources, GrantedHandlesAreKeptActivatedAndReturned)
{
    auto encoder = Encoder::create(driverCreateParams(720, 480).videncParams);
    ASSERT_TRUE(encoder);
    IALG_Handle handle = encoder->handle();
    auto descriptors = descriptorsOf(handle);
    // The granted handles are the addresses of these zeroed objects, and the codec must report
    // them back unchanged.
    std::vector<IRES_Obj> granted(descriptors.size());
    IRES_Obj foreign{};

    EXPECT_EQ(ires().activateAllResources(handle), IRES_ENORESOURCE) << "nothing granted yet";
    // Only descriptor 2 carries a handle, so initResources must refuse the whole set.
    descriptors[2].handle = &granted[2];
    EXPECT_EQ(ires().initResources(handle, descriptors.data(), nullptr, nullptr), IRES_EFAIL)
        << "a request without a handle";

    for (std::size_t i = 0; i < descriptors.size(); ++i) {
        descriptors[i].handle = &granted[i];
    }
    ASSERT_EQ(ires().initResources(handle, descriptors.data(), nullptr, nullptr), IRES_OK);
    const auto after = descriptorsOf(handle);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].handle, &granted[i]) << "descriptor " << i;
    }
    EXPECT_EQ(ires().activateAllResources(handle), IRES_OK);
    EXPECT_EQ(ires().deactivateAllResources(handle), IRES_OK);
    // Single resources are activated by their granted handle. A handle that was never granted,
    // foreign, is not found.
    EXPECT_EQ(ires().activateResource(handle, &granted[0]), IRES_OK);
    EXPECT_EQ(ires().deactivateResource(handle, &granted[0]), IRES_OK);
    EXPECT_EQ(ires().activateResource(handle, &foreign), IRES_ENOTFOUND);

    // deinitResources clears every handle. After that, activating everything fails again, just as
    // before any grant.
    EXPECT_EQ(ires().deinitResources(handle, descriptors.data()), IRES_OK);
    for (const auto &d : descriptorsOf(handle)) {
        EXPECT_EQ(d.handle, nullptr);
    }
    EXPECT_EQ(ires().activateAllResources(handle), IRES_ENORESOURCE);
}

TEST(Resources, TwoInstancesAskForTheSameScratchResources)
{
    auto first = Encoder::create(driverCreateParams(720, 480).videncParams);
    auto second = Encoder::create(driverCreateParams(720, 480).videncParams);
    ASSERT_TRUE(first && second);
    const auto a = descriptorsOf(first->handle());
    const auto b = descriptorsOf(second->handle());
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The size is taken from a only after checking that b's matches, so memcmp reads no
        // further than either record.
        EXPECT_NE(a[i].protocolArgs, b[i].protocolArgs) << "each instance owns its requests";
        ASSERT_EQ(a[i].protocolArgs->size, b[i].protocolArgs->size);
        EXPECT_EQ(std::memcmp(a[i].protocolArgs, b[i].protocolArgs, static_cast<std::size_t>(a[i].protocolArgs->size)),
                  0);
    }
}

} // namespace
