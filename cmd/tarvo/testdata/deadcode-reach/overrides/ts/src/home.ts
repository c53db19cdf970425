import { OnInit } from "@angular/core";

// Implements an interface of outside the repository, which marks nothing.
// Really dead: staleHomeTitle.
export class Home implements OnInit {
  ngOnInit(): void {}

  private staleHomeTitle(): string {
    return "";
  }
}
