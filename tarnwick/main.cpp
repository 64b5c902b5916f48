// tarnwick: brings up the board's platform, exercises the JPEG and H.264 encoders through the codec
// engine "encode", and encodes raw NV12 frames from a file into an H.264 byte stream, reporting every
// step on the console. Built once per frame geometry (FRAME_WIDTH x FRAME_HEIGHT).
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cmem.h"
#include "engine.h"
#include "ih264venc.h"
#include "iresman_addrspace.h"
#include "iresman_edma3chan.h"
#include "iresman_hdvicp.h"
#include "iresman_vicp2.h"
#include "rman.h"
#include "videnc1.h"

#if !defined(FRAME_WIDTH) || !defined(FRAME_HEIGHT)
#error "FRAME_WIDTH and FRAME_HEIGHT select the build's frame geometry"
#endif

// Heap, non-cached allocation settings filled in before CMEM_init; the same record is passed to
// every CMEM_alloc and CMEM_free of the frame buffers.
static CMEM_AllocParams cmemParams;
// Kept at file scope and cleared with memset before use, so every field the code does not set
// reaches the codec as zero.
static IMGENC1_Params initJPEGParams;
static IH264VENC_Params initH264Params;

// Handles print as their low 32 bits, the width they have on the board.
static unsigned int handleBits(VIDENC1_Handle handle)
{
    // The handle goes through uintptr_t to an integer, then uint32_t keeps only the low 32 bits;
    // for example a pointer 0x123456780 prints as 0x23456780.
    return (unsigned int)(uint32_t)(uintptr_t)handle;
}

// The frame count as atoi reads it, saturated to the 32-bit range instead of overflowing.
static int frameCountOf(const char *text)
{
    // strtol gives 0 for text with no digits, so a count such as "abc" runs no frames; where long
    // is 64-bit, "5000000000" is clamped to INT_MAX here rather than being narrowed to int.
    long count = strtol(text, NULL, 10);
    if (count > INT_MAX) {
        return INT_MAX;
    }
    if (count < INT_MIN) {
        return INT_MIN;
    }
    return (int)count;
}

// Opens the output for writing as fopen's "wb" would, but refuses the regular file the input already
// has open, under whatever name: the decision is taken on the open files, before anything is truncated.
static FILE *openOutput(const char *path, FILE *pfIn)
{
    struct stat inStat;
    struct stat outStat;
    FILE *pfOut;
    int fd;

    // Opened without O_TRUNC so that, when path names the input file, its content survives until
    // the identity check below has refused it.
    fd = open(path, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) {
        return NULL;
    }
    // The files are compared through the open descriptors, not by name, so a hard link or another
    // spelling of the input's path is caught too.
    if (fstat(fileno(pfIn), &inStat) != 0 || fstat(fd, &outStat) != 0) {
        close(fd);
        return NULL;
    }
    // Only a regular file is compared and truncated; a device or pipe is written as it is.
    // Example: an output that is a hard link to the input has the same device and inode, so NULL
    // is returned with the file untouched.
    if (S_ISREG(outStat.st_mode)) {
        if ((outStat.st_dev == inStat.st_dev && outStat.st_ino == inStat.st_ino) || ftruncate(fd, 0) != 0) {
            close(fd);
            return NULL;
        }
    }
    // fdopen takes over the descriptor only on success, so on failure it is closed here.
    pfOut = fdopen(fd, "wb");
    if (pfOut == NULL) {
        close(fd);
    }
    return pfOut;
}

// Runs in order: argument check, runtime and resource-manager bring-up with four protocol
// registrations, engine open, JPEG and H.264 instance creation, file and buffer setup, then the
// frame loop. Every failure after the engine open jumps to lbExit, which releases only what is
// non-null, so each handle and buffer starts as NULL.
int main(int argc, char *argv[])
{
    Engine_Handle hCE;
    VIDENC1_Handle hJPEGEnc;
    VIDENC1_Handle hJPEGEnc1;
    VIDENC1_Handle hH264Enc;
    VIDENC1_Handle hH264Enc1;
    unsigned char *pbyInBuffer;
    unsigned char *pbyOutBuffer;
    uint32_t dwPixelCount;
    uint32_t dwInBufferSize;
    uint32_t dwOutBufferSize;
    int32_t scResult;
    int iExitStatus;
    Engine_Error ec;
    FILE *pfIn;
    FILE *pfOut;
    IVIDEO1_BufDescIn inBufDesc;
    XDM_BufDesc outBufDesc;
    VIDENC1_InArgs encInArgs;
    VIDENC1_OutArgs encOutArgs;
    IMGENC1_OutArgs IencOutArgs;
    int i;

    hCE = NULL;
    hJPEGEnc = NULL;
    hJPEGEnc1 = NULL;
    hH264Enc = NULL;
    hH264Enc1 = NULL;
    pbyInBuffer = NULL;
    pbyOutBuffer = NULL;
    // Stays 1 unless every frame was encoded and written and the output closed without error; it
    // becomes the process exit status.
    iExitStatus = 1;

    // Exactly three arguments: input path, output path and frame count; argv[0] may be missing
    // when argc is 0, hence the empty-name fallback.
    if (argc != 4) {
        printf("Usage: %s input output framecount\r\n", argc > 0 ? argv[0] : "");
        exit(1);
    }

    /* ---- Platform bring-up ---- */
    CERuntime_init();

    // Failures up to the engine open return the status as the exit code directly instead of going
    // through lbExit.
    scResult = RMAN_init();
    if (scResult != IRES_OK) {
        printf("RMAN_init failed = 0x%x\r\n", (unsigned int)scResult);
        return scResult;
    }

    {
        // Each manager record begins with the common base record, whose allocation and free
        // functions come from RMAN_PARAMS and whose size is that of the full derived record, so
        // the manager can read the fields past the base.
        IRESMAN_VicpParams iresmanConfigParams;
        iresmanConfigParams.baseConfig.allocFxn = RMAN_PARAMS.allocFxn;
        iresmanConfigParams.baseConfig.freeFxn = RMAN_PARAMS.freeFxn;
        iresmanConfigParams.baseConfig.size = (Int32)sizeof(IRESMAN_VicpParams);
        // The cast passes the derived record through the base-record parameter; the size field
        // tells the manager how much of it is there.
        scResult = RMAN_register(&IRESMAN_VICP2, (IRESMAN_Params *)&iresmanConfigParams);
        if (scResult != IRES_OK) {
            printf("VICP Protocol register failed = 0x%x\r\n", (unsigned int)scResult);
            return scResult;
        }
    }
    {
        IRESMAN_Edma3ChanParams configParams;
        configParams.baseConfig.allocFxn = RMAN_PARAMS.allocFxn;
        configParams.baseConfig.freeFxn = RMAN_PARAMS.freeFxn;
        configParams.baseConfig.size = (Int32)sizeof(IRESMAN_Edma3ChanParams);
        scResult = RMAN_register(&IRESMAN_EDMA3CHAN, (IRESMAN_Params *)&configParams);
        if (scResult != IRES_OK) {
            printf("EDMA3 Protocol register failed = 0x%x\r\n", (unsigned int)scResult);
            return scResult;
        }
    }
    puts("VICP or EDMA3 Protocols registered\r");
    {
        IRESMAN_HdVicpParams configParams;
        configParams.baseConfig.allocFxn = RMAN_PARAMS.allocFxn;
        configParams.baseConfig.freeFxn = RMAN_PARAMS.freeFxn;
        configParams.baseConfig.size = (Int32)sizeof(IRESMAN_HdVicpParams);
        // One HDVICP resource is offered to the codecs.
        configParams.numResources = 1;
        scResult = RMAN_register(&IRESMAN_HDVICP, (IRESMAN_Params *)&configParams);
        if (scResult != IRES_OK) {
            puts("HDVICP Protocol Registration Failed ");
            return scResult;
        }
    }
    {
        IRESMAN_AddrSpaceParams addrspaceConfigParams;
        addrspaceConfigParams.baseConfig.allocFxn = RMAN_PARAMS.allocFxn;
        addrspaceConfigParams.baseConfig.freeFxn = RMAN_PARAMS.freeFxn;
        addrspaceConfigParams.baseConfig.size = (Int32)sizeof(IRESMAN_AddrSpaceParams);
        scResult = RMAN_register(&IRESMAN_ADDRSPACE, (IRESMAN_Params *)&addrspaceConfigParams);
        if (scResult != IRES_OK) {
            puts("ADDRSPACE Protocol Registration Failed ");
            return scResult;
        }
        puts("ADDRSPACE Protocol Registration Success ");
    }

    cmemParams.type = CMEM_HEAP;
    cmemParams.flags = CMEM_NONCACHED;
    // Buffers are aligned to 256 bytes.
    cmemParams.alignment = 0x100;
    CMEM_init();

    // Opens the codec engine named "encode"; on failure ec holds the error, and lbExit still
    // unregisters the managers.
    hCE = Engine_open("encode", NULL, &ec);
    if (hCE == NULL) {
        printf("Engine_open failed = 0x%x\r\n", (unsigned int)ec);
        goto lbExit;
    }

    /* ---- JPEG encoder instances: two created, the first configured and deleted ---- */
    {
        IMGENC1_DynamicParams dynParams;
        IMGENC1_Status imgStatus;

        // Maximum size comes from the build's geometry; output is forced to planar 4:2:0 while the
        // dynamic parameters declare semi-planar 4:2:0 input, the layout of the frames read later.
        memset(&initJPEGParams, 0, sizeof(initJPEGParams));
        initJPEGParams.size = (XDAS_Int32)sizeof(initJPEGParams);
        initJPEGParams.maxWidth = FRAME_WIDTH;
        initJPEGParams.maxHeight = FRAME_HEIGHT;
        initJPEGParams.maxScans = 0;
        initJPEGParams.dataEndianness = XDM_BYTE;
        initJPEGParams.forceChromaFormat = XDM_YUV_420P;

        memset(&dynParams, 0, sizeof(dynParams));
        dynParams.size = (XDAS_Int32)sizeof(dynParams);
        dynParams.numAU = 0;
        dynParams.generateHeader = XDM_ENCODE_AU;
        dynParams.qValue = 50;
        dynParams.inputWidth = FRAME_WIDTH;
        dynParams.inputHeight = FRAME_HEIGHT;
        dynParams.captureWidth = FRAME_WIDTH;
        dynParams.inputChromaFormat = XDM_YUV_420SP;

        // The body runs once, with i equal to 0: the delete branch finds hJPEGEnc still NULL, and
        // i is 1 afterwards, so the second creation reports "1 times".
        for (i = 0; i <= 0; i++) {
            if (hJPEGEnc != NULL) {
                IMGENC1_delete(hJPEGEnc);
                hJPEGEnc = NULL;
            }
            hJPEGEnc = IMGENC1_create(hCE, "jpegenc", &initJPEGParams);
            if (hJPEGEnc == NULL) {
                printf("IMGENC1_create(jpegenc) failed @ %d times\r\n", i);
                goto lbExit;
            }
            printf("JPEG Create %d times\r\n", i);
        }

        // A second JPEG instance is created and held until lbExit, next to the first.
        hJPEGEnc1 = IMGENC1_create(hCE, "jpegenc", &initJPEGParams);
        if (hJPEGEnc1 == NULL) {
            printf("IMGENC1_create(jpegenc) failed @ %d times\r\n", i);
            goto lbExit;
        }
        printf("Second JPEG Create %d times\r\n", i);

        // Only the first instance receives the dynamic parameters; a return of -1 counts as
        // failure and prints the extended error from the status record. The first instance is then
        // deleted and set to NULL so lbExit does not delete it again.
        if (hJPEGEnc != NULL) {
            memset(&imgStatus, 0, sizeof(imgStatus));
            imgStatus.size = (XDAS_Int32)sizeof(imgStatus);
            if (IMGENC1_control(hJPEGEnc, XDM_SETPARAMS, &dynParams, &imgStatus) == -1) {
                printf("IMGENC1_control(XDM_SETPARAMS) failed = 0x%x\r\n", (unsigned int)imgStatus.extendedError);
                goto lbExit;
            }
        }
        if (hJPEGEnc != NULL) {
            IMGENC1_delete(hJPEGEnc);
            hJPEGEnc = NULL;
        }
    }

    /* ---- H.264 encoder parameters and instances ---- */
    {
        IH264VENC_DynamicParams dynParams;
        VIDENC1_Status vidStatus;

        // The H.264 record begins with the generic video encoder parameters and its size is that
        // of the whole extended record, which is what lets the cast to VIDENC1_Params carry the
        // extension fields to the codec.
        memset(&initH264Params, 0, sizeof(initH264Params));
        initH264Params.videncParams.size = (XDAS_Int32)sizeof(initH264Params);
        initH264Params.videncParams.encodingPreset = XDM_HIGH_SPEED;
        initH264Params.videncParams.rateControlPreset = IVIDEO_USER_DEFINED;
        initH264Params.videncParams.maxHeight = FRAME_HEIGHT;
        initH264Params.videncParams.maxWidth = FRAME_WIDTH;
        initH264Params.videncParams.maxFrameRate = 30000;
        initH264Params.videncParams.maxBitRate = 12000000;
        initH264Params.videncParams.dataEndianness = XDM_BYTE;
        initH264Params.videncParams.maxInterFrameInterval = 0;
        initH264Params.videncParams.inputChromaFormat = XDM_YUV_420SP;
        initH264Params.videncParams.inputContentType = IVIDEO_PROGRESSIVE;
        initH264Params.videncParams.reconChromaFormat = XDM_YUV_420SP;
        initH264Params.profileIdc = 66;
        initH264Params.levelIdc = IH264VENC_LEVEL_31;
        initH264Params.entropyMode = 0;
        initH264Params.transform8x8FlagIntraFrame = 0;
        initH264Params.transform8x8FlagInterFrame = 0;
        initH264Params.aspectRatioX = 1;
        initH264Params.aspectRatioY = 1;
        initH264Params.pixelRange = 0;
        initH264Params.timeScale = 60;
        initH264Params.numUnitsInTicks = 2;
        initH264Params.enableVUIparams = 0;
        initH264Params.disableHDVICPeveryFrame = 0;
        initH264Params.meAlgo = 0;
        initH264Params.unrestrictedMV = 1;
        initH264Params.seqScalingFlag = 0;
        initH264Params.encQuality = 0;
        initH264Params.sliceMode = 0;
        initH264Params.outputDataMode = IH264VENC_KV_ENTIREFRAME;
        initH264Params.sliceFormat = IH264VENC_KV_BYTESTREAM;

        // Same layout as the creation record: the generic part first, sized to the whole record,
        // then the H.264 fields; the three starting quantizers of 27 lie inside the 0 to 51 range
        // set by rcQMin and rcQMax.
        memset(&dynParams, 0, sizeof(dynParams));
        dynParams.videncDynamicParams.size = (XDAS_Int32)sizeof(dynParams);
        dynParams.videncDynamicParams.inputHeight = FRAME_HEIGHT;
        dynParams.videncDynamicParams.inputWidth = FRAME_WIDTH;
        dynParams.videncDynamicParams.refFrameRate = 30000;
        dynParams.videncDynamicParams.targetFrameRate = 30000;
        dynParams.videncDynamicParams.targetBitRate = 10000000;
        dynParams.videncDynamicParams.intraFrameInterval = 0;
        dynParams.videncDynamicParams.generateHeader = XDM_ENCODE_AU;
        dynParams.videncDynamicParams.captureWidth = FRAME_WIDTH;
        dynParams.videncDynamicParams.forceFrame = IVIDEO_NA_FRAME;
        dynParams.videncDynamicParams.interFrameInterval = 0;
        dynParams.videncDynamicParams.mbDataFlag = 0;
        dynParams.sliceSize = 0;
        dynParams.airRate = 0;
        dynParams.intraFrameQP = 27;
        dynParams.interPFrameQP = 27;
        dynParams.initQ = 27;
        dynParams.rcQMax = 51;
        dynParams.rcQMin = 0;
        dynParams.rcAlgo = 2;
        dynParams.maxDelay = 1000;
        dynParams.intraSliceNum = 0;
        dynParams.lfDisableIdc = 0;
        dynParams.meMultiPart = 1;
        dynParams.enableBufSEI = 0;
        dynParams.enablePicTimSEI = 0;
        dynParams.intraThrQF = 5;
        dynParams.perceptualRC = 0;
        dynParams.idrFrameInterval = 30;
        dynParams.resetHDVICPeveryFrame = 1;

        // Both instances are created before either is checked, so when the first fails the second
        // may still exist; lbExit deletes whichever is non-null. The loop again runs once.
        for (i = 0; i <= 0; i++) {
            if (hH264Enc != NULL) {
                VIDENC1_delete(hH264Enc);
            }
            puts("Before VIDENC1_create(h264enc)\r");
            hH264Enc = VIDENC1_create(hCE, "h264enc", (VIDENC1_Params *)&initH264Params);
            hH264Enc1 = VIDENC1_create(hCE, "h264enc", (VIDENC1_Params *)&initH264Params);
            if (hH264Enc == NULL) {
                printf("VIDENC1_create(h264enc) failed @ %d times\r\n", i);
                goto lbExit;
            }
            if (hH264Enc1 == NULL) {
                printf("VIDENC1_create(h264enc1) failed @ %d times\r\n", i);
                goto lbExit;
            }
            printf("Create %d times hH264enc = 0x%x and hH264Enc1 = 0x%x \r\n", i, handleBits(hH264Enc),
                   handleBits(hH264Enc1));
        }

        // Only hH264Enc gets the dynamic parameters and is used for encoding; hH264Enc1 stays open
        // until lbExit.
        if (hH264Enc != NULL) {
            memset(&vidStatus, 0, sizeof(vidStatus));
            vidStatus.size = (XDAS_Int32)sizeof(vidStatus);
            puts("Before VIDENC1_control(h264enc)\r");
            if (VIDENC1_control(hH264Enc, XDM_SETPARAMS, (VIDENC1_DynamicParams *)&dynParams, &vidStatus) == -1) {
                printf("VIDENC1_control(XDM_SETPARAMS, h264) failed = 0x%lx\r\n",
                       (unsigned long)(uint32_t)vidStatus.extendedError);
                goto lbExit;
            }
            puts("End VIDENC1_control(h264enc)\r");
        }
    }

    /* ---- Files, frame buffers and descriptors ---- */
    pfIn = fopen(argv[1], "rb");
    // The input is opened first because openOutput compares the output against this open file.
    if (pfIn == NULL) {
        printf("Error open input file %s\r\n", argv[1]);
        goto lbExit;
    }
    pfOut = openOutput(argv[2], pfIn);
    if (pfOut == NULL) {
        printf("Error open output file %s\r\n", argv[2]);
        goto lbExit;
    }

    // Input is a full-resolution luma plane followed by an interleaved chroma plane of half that
    // size. Example: 640x480 gives 307200 pixels, an input buffer of 460800 bytes and an output
    // buffer of 307200 bytes.
    dwPixelCount = (uint32_t)FRAME_WIDTH * FRAME_HEIGHT;
    dwInBufferSize = (uint32_t)FRAME_WIDTH * FRAME_HEIGHT * 3 / 2;
    dwOutBufferSize = dwPixelCount;

    // Both buffers come from CMEM with the non-cached heap settings and are freed at lbExit with
    // the same record.
    pbyInBuffer = (unsigned char *)CMEM_alloc(dwInBufferSize, &cmemParams);
    if (pbyInBuffer == NULL) {
        puts("Error allocate memory!\r");
        exit(1);
    }
    pbyOutBuffer = (unsigned char *)CMEM_alloc(dwOutBufferSize, &cmemParams);
    if (pbyOutBuffer == NULL) {
        puts("Error allocate memory!\r");
        exit(1);
    }

    // The pitch and access masks are not the driver's to choose; they start cleared.
    memset(&inBufDesc, 0, sizeof(inBufDesc));
    // Two planes of the one input buffer: luma at offset 0, and interleaved chroma right after it
    // at offset dwPixelCount with half its size.
    inBufDesc.numBufs = 2;
    inBufDesc.bufDesc[0].buf = (XDAS_Int8 *)pbyInBuffer;
    inBufDesc.bufDesc[0].bufSize = (XDAS_Int32)dwPixelCount;
    inBufDesc.bufDesc[1].buf = (XDAS_Int8 *)(pbyInBuffer + dwPixelCount);
    inBufDesc.bufDesc[1].bufSize = (XDAS_Int32)(dwPixelCount / 2);
    inBufDesc.frameWidth = FRAME_WIDTH;
    inBufDesc.frameHeight = FRAME_HEIGHT;

    // The output descriptor points at the two locals as one-element arrays of sizes and buffers,
    // so both must keep their values through every process call.
    outBufDesc.numBufs = 1;
    outBufDesc.bufSizes = (XDAS_Int32 *)&dwOutBufferSize;
    outBufDesc.bufs = (XDAS_Int8 **)&pbyOutBuffer;

    // Each args record is cleared and given its own size so the codec knows which layout it
    // receives; inputID is the same nonzero value for every frame.
    memset(&encOutArgs, 0, sizeof(encOutArgs));
    encOutArgs.size = (XDAS_Int32)sizeof(encOutArgs);
    memset(&encInArgs, 0, sizeof(encInArgs));
    encInArgs.size = (XDAS_Int32)sizeof(encInArgs);
    encInArgs.inputID = 1;
    memset(&IencOutArgs, 0, sizeof(IencOutArgs));
    IencOutArgs.size = (XDAS_Int32)sizeof(IencOutArgs);

    // Each input byte starts as the low 8 bits of its index, so bytes a read does not reach hold a
    // known pattern.
    for (uint32_t k = 0; k < dwInBufferSize; k++) {
        pbyInBuffer[k] = (unsigned char)k;
    }

    /* ---- Frame encode loop ---- */
    {
        int iFrameCount = frameCountOf(argv[3]);

        // A zero or negative count encodes nothing but still closes both files and exits with 0.
        for (i = 0; i < iFrameCount; i++) {
            printf("Encode frame %d!\r\n", i);

            (void)fread(pbyInBuffer, 1, dwInBufferSize, pfIn);
            // The byte count from fread is not checked: a short read at end of file leaves the
            // rest of the buffer with the previous frame's or the initial content, and only a read
            // error stops the loop.
            if (ferror(pfIn)) {
                printf("Error read input file %s\r\n", argv[1]);
                goto lbExit;
            }

            // Encodes one frame from the two input planes into pbyOutBuffer; any nonzero return
            // stops the run and prints the extended error from encOutArgs.
            scResult = VIDENC1_process(hH264Enc, &inBufDesc, &outBufDesc, &encInArgs, &encOutArgs);
            if (scResult != 0) {
                printf("VIDENC1_process failed, status = 0x%x, ext error = 0x%lx\n", (unsigned int)scResult,
                       (unsigned long)(uint32_t)encOutArgs.extendedError);
                goto lbExit;
            }

            // Writes exactly the bytes the encoder reported; a short write is treated as an error.
            if (fwrite(pbyOutBuffer, 1, (size_t)encOutArgs.bytesGenerated, pfOut) !=
                (size_t)encOutArgs.bytesGenerated) {
                printf("Error write output file %s\r\n", argv[2]);
                goto lbExit;
            }

            printf("JPEG Encode frame %d: size = %ld\r\n", i, (long)IencOutArgs.bytesGenerated);
            printf("MPEG4/H264 Encode frame %d: size = %ld, frame type = %c\r\n", i,
                   (long)encOutArgs.bytesGenerated, encOutArgs.encodedFrameType == IVIDEO_I_FRAME ? 'I' : 'P');
        }

        fclose(pfIn);
        // The output's close is checked because buffered data is flushed there; a failed flush
        // leaves the stream on disk incomplete.
        if (fclose(pfOut) != 0) {
            printf("Error write output file %s\r\n", argv[2]);
            goto lbExit;
        }
        iExitStatus = 0;
    }

// Reached on success and on every failure after the engine open. Codec instances are deleted
// before the engine they were created through is closed, the four managers are unregistered in
// reverse order of registration before RMAN_exit, and the CMEM buffers are freed before CMEM_exit.
lbExit:
    puts("Release resource!\r");
    if (hH264Enc != NULL) {
        VIDENC1_delete(hH264Enc);
        hH264Enc = NULL;
    }
    if (hH264Enc1 != NULL) {
        VIDENC1_delete(hH264Enc1);
        hH264Enc1 = NULL;
    }
    if (hJPEGEnc != NULL) {
        IMGENC1_delete(hJPEGEnc);
        hJPEGEnc = NULL;
    }
    if (hJPEGEnc1 != NULL) {
        IMGENC1_delete(hJPEGEnc1);
        hJPEGEnc1 = NULL;
    }
    if (hCE != NULL) {
        Engine_close(hCE);
        hCE = NULL;
    }
    RMAN_unregister(&IRESMAN_ADDRSPACE);
    RMAN_unregister(&IRESMAN_HDVICP);
    RMAN_unregister(&IRESMAN_EDMA3CHAN);
    RMAN_unregister(&IRESMAN_VICP2);
    RMAN_exit();
    if (pbyInBuffer != NULL) {
        CMEM_free(pbyInBuffer, &cmemParams);
    }
    if (pbyOutBuffer != NULL) {
        CMEM_free(pbyOutBuffer, &cmemParams);
    }
    CMEM_exit();
    return iExitStatus;
}
