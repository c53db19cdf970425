export { sum, clamp } from "./math";
export { default } from "./format";
