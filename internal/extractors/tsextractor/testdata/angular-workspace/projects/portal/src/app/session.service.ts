import { Injectable } from '@angular/core';

@Injectable({ providedIn: 'root' })
export class SessionService {
  name = 'guest';

  loggedIn(): boolean {
    return this.name !== 'guest';
  }
}
