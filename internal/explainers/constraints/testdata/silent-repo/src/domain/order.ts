import { connect } from '../infra/db';
import sum from 'lodash';

export function orderTotal(prices: number[]): number {
  connect();
  return sum(prices);
}
