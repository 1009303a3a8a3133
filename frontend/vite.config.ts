import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { fileURLToPath } from "node:url";

const appshellJs = fileURLToPath(new URL("../appshell/js/src", import.meta.url));

export default defineConfig({
  plugins: [react(), tailwindcss()],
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
