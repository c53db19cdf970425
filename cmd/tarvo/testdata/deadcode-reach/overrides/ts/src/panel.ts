import { Widget } from "@lumino/widgets";

// An override of an outside base's member. Really dead: stalePanelWidth.
export class Panel extends Widget {
  protected override onResize(): void {}

  stalePanelWidth(): number {
    return 1;
  }
}
