// Stand-in for the cloud-drive operations until that module lands: every operation is unknown.
export async function runCloudOperation(op: string): Promise<unknown> {
  throw new Error(`Unknown cloud operation: ${op}`);
}
