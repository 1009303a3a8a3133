import { invoke } from "../core";

/** The application's product name. */
export function getName(): Promise<string> {
  return invoke<string>("plugin:app|name");
}

/** The application's version, for example "1.6.2". */
export function getVersion(): Promise<string> {
  return invoke<string>("plugin:app|version");
}

/** The application's identifier, for example "com.example.app". */
export function getIdentifier(): Promise<string> {
  return invoke<string>("plugin:app|identifier");
}
