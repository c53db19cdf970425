import { Pipe, PipeTransform } from '@angular/core';

@Pipe({ name: 'shortDate' })
export class ShortDatePipe implements PipeTransform {
  transform(value: Date): string {
    return value.toISOString().slice(0, 10);
  }
}
