// Constants the build puts in place (vite.config.ts, "define").
declare const __TQ_EXPERIMENTAL_FEATURES__: boolean;
declare const __TQ_DEV_TOOLS__: boolean;
