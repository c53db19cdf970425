const { Kafka } = require('kafkajs');

const TOPIC = 'payments';
const kafka = new Kafka({ clientId: 'payments', brokers: ['kafka:9092'] });
const consumer = kafka.consumer({ groupId: 'payments' });

async function run() {
  await consumer.connect();
  await consumer.subscribe({ topic: TOPIC, fromBeginning: true });
  await consumer.run({ eachMessage: async ({ message }) => handle(message) });
}

function handle(message) {
  return message;
}

run();
