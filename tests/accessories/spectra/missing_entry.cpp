// A spectrometer library without SpectrumWork_FreeGraph: the program must not
// take it, since it could never hand a spectrum back.
extern "C" {
int SpectrumWork_INIT(void) {
    return 1;
}
int SpectrumWork_Open(void) {
    return 1;
}
int SpectrumWork_Close(void) {
    return 1;
}
int SpectrumWork_SpectrumInit(int, int, int, int, int) {
    return 1;
}
int SpectrumWork_GetSpectrum(void) {
    return 1;
}
int SpectrumWork_GetScannedGraph(double**, double**, int* count) {
    *count = 0;
    return 1;
}
}
