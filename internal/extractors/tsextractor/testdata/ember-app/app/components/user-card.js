import Component from '@glimmer/component';
import { service } from '@ember/service';

export default class UserCard extends Component {
  @service session;
  @service('current-user') user;

  logout() {
    this.session.invalidate();
    this.router.transitionTo('about');
  }
}
