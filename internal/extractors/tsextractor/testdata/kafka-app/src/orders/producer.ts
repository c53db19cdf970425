import { Kafka } from 'kafkajs';

const kafka = new Kafka({ clientId: 'orders', brokers: ['kafka:9092'] });
const ORDER_EVENTS = 'order-events';

export class OrderService {
  private producer = kafka.producer();

  async publish(order: { id: string }) {
    await this.producer.send({ topic: 'orders', messages: [{ value: JSON.stringify(order) }] });
  }

  async audit(order: { id: string }) {
    await this.producer.send({ topic: ORDER_EVENTS, messages: [{ value: order.id }] });
    await this.producer.send({ topic: `orders.${order.id}`, messages: [] });
  }
}

export const notify = async () => {
  const topic = 'notifications';
  await kafka.producer().send({ topic, messages: [] });
};
