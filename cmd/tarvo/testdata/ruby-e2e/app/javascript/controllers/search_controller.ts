import { Controller } from "@hotwired/stimulus"

export default class SearchController extends Controller {
  static targets = ["query"]
  declare readonly queryTarget: HTMLInputElement

  filter() {
    this.element.setAttribute("data-query", this.queryTarget.value)
  }
}
