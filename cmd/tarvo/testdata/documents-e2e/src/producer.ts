import { Kafka } from "kafkajs";

const kafka = new Kafka({ clientId: "shop", brokers: ["kafka:9092"] });
const producer = kafka.producer();

export async function publishOrderCreated(id: string) {
  await producer.send({ topic: "orders.created", messages: [{ value: id }] });
}
