export * from "./updater";
export { openSourceDownloadUrl, DOWNLOAD_PAGE } from "./open-source-download";
