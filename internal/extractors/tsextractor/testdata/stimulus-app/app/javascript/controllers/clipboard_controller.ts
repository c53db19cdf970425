import { Controller } from "@hotwired/stimulus";

export default class ClipboardController extends Controller {
  static targets = ["source"];
  declare readonly sourceTarget: HTMLInputElement;
  targets = "not a declaration";

  copy() {
    navigator.clipboard.writeText(this.sourceTarget.value);
  }
}
