import Model, { attr, hasMany, belongsTo } from '@ember-data/model';

export default class Post extends Model {
  @attr('string') title;
  @attr('date') publishedAt;
  @hasMany('comment') comments;
  @belongsTo('user') author;
}
