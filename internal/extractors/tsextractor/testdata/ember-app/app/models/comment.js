import Model, { attr, belongsTo } from '@ember-data/model';

export default class Comment extends Model {
  @attr body;
  @belongsTo post;
}
