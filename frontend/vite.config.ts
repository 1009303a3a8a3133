import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

const appshellJs = fileURLToPath(new URL("../appshell/js/src", import.meta.url));

// The development-only parts of the settings window, off unless a build asks
// for them (see src/views/settings/experimental-features.ts).
const buildSwitch = (name: string) => JSON.stringify(process.env[name] === "1");

export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: {
    __TQ_EXPERIMENTAL_FEATURES__: buildSwitch("TQ_EXPERIMENTAL_FEATURES"),
    __TQ_DEV_TOOLS__: buildSwitch("TQ_DEV_TOOLS"),
  },
  resolve: {
    alias: { "@appshell": appshellJs },
  },
  server: {
    host: "localhost",
    port: 1420,
    strictPort: true,
    fs: { allow: [".", "../appshell/js"] },
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
  },
});
