import { money } from "./core";
import { presentUser } from "@server/presenters";
import Anon from "./anon";
import useMobile from "./useMobile";
import Widget from "./Widget";
import Shape from "./shape";
import Panel from "./panel";
import Menu from "./menu";

export function total(x: number): number {
  presentUser(x);
  useMobile();
  return money(x);
}
