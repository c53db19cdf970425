import { Component, inject } from '@angular/core';
import { UserService } from '../user.service';

@Component({
  selector: 'app-user-detail',
  template: `
    <h2>{{ user?.name }}</h2>
    <app-user-card [user]="user"></app-user-card>
    <button (click)="reload()">Reload</button>
    <a routerLink="/home">Home</a>
  `,
})
export class UserDetailComponent {
  private readonly users = inject(UserService);
  user: { name: string } | null = null;

  reload() {
    this.users.getUser('1');
  }
}
